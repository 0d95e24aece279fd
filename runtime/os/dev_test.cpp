// dev_test.cpp -- (being written)
