// pack.cpp -- (being written)
