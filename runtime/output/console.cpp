// console.cpp -- (being written)
