// parse_fuzz.cpp -- libFuzzer target: the numeric literal lexer and the
// packed-text reader on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/output.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* s = text.data();
    const size_t length = strlen(s);

    // A literal lies inside the text; a failure reads at most one byte further.
    uint32_t n = 0;
    uint64_t value = 0;
    if (ParseNumber(s, &n, &value) == 1) {
        if (n == 0 || n > length) abort();
    } else if (n != UINT32_MAX && n > length) {
        abort();
    }

    // Unpacking walks forward to the terminator and never past it; every
    // character read packs and reads back to itself.
    const char* p = s;
    for (;;) {
        uint16_t ch;
        const char* next = UniUnpack(p, &ch);
        if (next < p || next > s + length) abort();
        if (ch == 0) {
            if (*next != 0) abort();
            break;
        }
        if (next == p) abort();
        char packed[4] = {};
        const char* packedEnd = UniPack(packed, ch);
        uint16_t back;
        if (UniUnpack(packed, &back) != packedEnd || back != ch) abort();
        p = next;
    }

    std::vector<char> utf8(3 * length + 1);
    if (UniToUtf8(s, utf8.data()) > 3 * length) abort();
    return 0;
}
