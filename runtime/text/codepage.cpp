// codepage.cpp -- (being written)
