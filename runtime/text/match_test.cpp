// match_test.cpp -- (being written)
