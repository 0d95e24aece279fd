// packed.cpp -- (being written)
