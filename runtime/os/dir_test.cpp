// dir_test.cpp -- (being written)
