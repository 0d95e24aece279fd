// convert.cpp -- (being written)
