// packed_test.cpp -- (being written)
