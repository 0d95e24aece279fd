// time_test.cpp -- (being written)
