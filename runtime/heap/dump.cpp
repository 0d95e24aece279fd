// dump.cpp -- (being written)
