// dev.cpp -- (being written)
