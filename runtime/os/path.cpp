// path.cpp -- (being written)
