// heap_test.cpp -- (being written)
