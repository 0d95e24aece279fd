// errors_test.cpp -- (being written)
