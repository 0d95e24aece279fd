// pack_test.cpp -- (being written)
