// main.cpp -- qensetup: the console setup program of the deployment server.
#include "heap/heap.h"
#include "setup.h"

int main(int argc, char** argv) {
    RouteCryptoMemory(); // before OpenSSL can allocate anything
    SetupMain(argc, argv);
}
