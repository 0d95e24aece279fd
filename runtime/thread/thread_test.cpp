// thread_test.cpp -- (being written)
