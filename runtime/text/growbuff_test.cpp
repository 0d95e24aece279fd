// growbuff_test.cpp -- (being written)
