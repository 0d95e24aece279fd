// console_test.cpp -- (being written)
