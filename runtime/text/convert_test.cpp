// convert_test.cpp -- (being written)
