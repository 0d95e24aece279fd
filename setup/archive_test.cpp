// archive_test.cpp -- (being written)
