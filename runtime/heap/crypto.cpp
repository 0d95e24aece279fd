// crypto.cpp -- routes the crypto library's memory functions to the checked heap.
#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

#include "heap/heap.h"

namespace {

void* CryptoMalloc(size_t size, const char* /*file*/, int /*line*/) {
    if (size > UINT32_MAX) VxFatalError("OpenSSL allocation above 4 GiB", Here(tag::Crypto));
    return VxMalloc(uint32_t(size), Here(tag::Crypto));
}

void CryptoFree(void* block, const char* /*file*/, int /*line*/) {
    if (block != nullptr) VxFree(block, Here(tag::Crypto));
}

// The library calls this for every resize, also from or to nothing.
void* CryptoRealloc(void* block, size_t size, const char* file, int line) {
    if (block == nullptr) return CryptoMalloc(size, file, line);
    if (size == 0) {
        CryptoFree(block, file, line);
        return nullptr;
    }
    const uint32_t old = VxBlockLength(block, Here(tag::Crypto));
    void* resized = CryptoMalloc(size, file, line);
    memcpy(resized, block, old < size ? old : size);
    CryptoFree(block, file, line);
    return resized;
}

} // namespace

int RouteCryptoMemory() {
    return CRYPTO_set_mem_functions(CryptoMalloc, CryptoRealloc, CryptoFree) == 1 ? 0 : -1;
}
