// proc_test.cpp -- (being written)
