// proc.cpp -- (being written)
