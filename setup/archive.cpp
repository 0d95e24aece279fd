// archive.cpp -- (being written)
