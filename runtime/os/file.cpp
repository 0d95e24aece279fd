// file.cpp -- (being written)
