// time.cpp -- (being written)
