// format.cpp -- (being written)
