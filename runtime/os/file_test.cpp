// file_test.cpp -- (being written)
