// codepage_test.cpp -- (being written)
