// path_test.cpp -- (being written)
