// crypto.cpp -- (being written)
