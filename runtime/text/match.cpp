// match.cpp -- (being written)
