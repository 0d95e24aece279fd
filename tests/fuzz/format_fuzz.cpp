// format_fuzz.cpp -- libFuzzer target: the format engine with arbitrary
// formats and arbitrary typed argument lists.
//
// Input: one byte n (argument count, 0-15), then n argument records of nine
// bytes (a kind byte, then eight value bytes), then the format. The first
// argument is also given to each extended directive alone, which must read
// just it and print a short ASCII text. Pointer
// arguments point into a text pool whose mapping is large enough that any
// 32-bit offset from it ("%H") stays readable.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/output.h"

namespace {

constexpr size_t kPoolTexts = 8;
constexpr size_t kPoolText = 8192; // bytes per pool text, the last always NUL
constexpr size_t kPoolMap = (size_t(1) << 32) + kPoolTexts * kPoolText + 4096;

char* Pool() {
    static char* pool = [] {
        void* p = mmap(nullptr, kPoolMap, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) abort();
        return static_cast<char*>(p);
    }();
    return pool;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t count = data[0] & 15;
    size_t at = 1;
    if (size < at + count * 9) return 0;

    char* pool = Pool();
    std::vector<FmtArg> args(count);
    for (size_t i = 0; i < count; ++i, at += 9) {
        uint64_t value;
        memcpy(&value, data + at + 1, 8);
        FmtArg& a = args[i];
        switch (data[at] & 3) {
        case 0: a.kind = FmtArg::Kind::Int, a.i = int64_t(value); break;
        case 1: a.kind = FmtArg::Kind::UInt, a.u = value; break;
        case 2: { // a pool text filled with a repeated pattern of varying length
            char* text = pool + (value % kPoolTexts) * kPoolText;
            const size_t length = (value >> 8) % kPoolText;
            for (size_t j = 0; j < length; ++j) text[j] = char(0x20 + (value >> 24) % 0xE0 + j % 7);
            text[length] = 0;
            a.kind = FmtArg::Kind::Ptr, a.p = text;
            break;
        }
        default: a.kind = FmtArg::Kind::Ptr, a.p = nullptr; break;
        }
    }

    std::vector<char> format(data + at, data + size);
    format.push_back(0);
    // Exactly the documented size, so that a write past it is caught.
    auto* dest = static_cast<char*>(malloc(kLogMax + 1));
    vslogf(dest, format.data(), FmtArgs(args.data(), args.size()));
    if (strlen(dest) > kLogMax) abort();

    // Each extended directive, with or without a size mark, reads exactly the
    // first argument whatever its kind and value, and prints a short ASCII text.
    static const char* const kMarks[] = {"", "ll", "I64"};
    const char* mark = kMarks[(data[0] >> 4) % 3];
    const FmtArg pair[] = {args.empty() ? MakeFmtArg(nullptr) : args[0], MakeFmtArg(7)};
    for (char conv : {'T', 't', 'K', 'k', 'P', 'p', 'W', 'w', 'Z', 'g'}) {
        char directive[16];
        snprintf(directive, sizeof directive, "%%%s%c|%%d", mark, conv);
        vslogf(dest, directive, FmtArgs(pair, 2));
        const size_t n = strlen(dest);
        if (n < 2 || n > 64 || strcmp(dest + n - 2, "|7") != 0) abort();
        for (size_t i = 0; i + 2 < n; ++i)
            if (dest[i] < 0x20 || dest[i] > 0x7E) abort();
    }
    free(dest);
    return 0;
}
