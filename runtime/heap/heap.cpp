// heap.cpp -- (being written)
