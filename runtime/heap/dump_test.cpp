// dump_test.cpp -- (being written)
