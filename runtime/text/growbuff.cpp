// growbuff.cpp -- (being written)
