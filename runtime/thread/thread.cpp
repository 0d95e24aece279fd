// thread.cpp -- (being written)
