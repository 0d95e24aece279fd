// dir.cpp -- (being written)
