// format_test.cpp -- (being written)
