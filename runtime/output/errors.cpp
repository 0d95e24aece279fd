// errors.cpp -- (being written)
