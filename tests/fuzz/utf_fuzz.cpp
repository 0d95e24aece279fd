// utf_fuzz.cpp -- libFuzzer target: UtfUnpack and EncodingDetected on
// arbitrary bytes, and the packed-text walks on the same bytes taken as
// packed text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/text.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int guess = EncodingDetected(data, uint32_t(size));
    Check(guess >= 0 && guess <= 2);
    if (guess == 0)
        for (size_t i = 0; i < size; ++i) Check(data[i] < 0x80);

    // The bytes up to the first zero, as a NUL-ended text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();
    const char* end = s + std::char_traits<char>::length(s);

    // UTF-8: every step moves 1 to 3 bytes and never past the terminator.
    for (const char* p = s; *p != 0;) {
        uint16_t c = 0;
        const char* next = UtfUnpack(p, &c);
        Check(next > p && next - p <= 3 && next <= end);
        p = next;
    }

    // Packed text: counting, skipping and comparing stay inside the text.
    const uint32_t length = UniPackedLength(s);
    Check(length <= uint32_t(end - s));
    Check(UniPackedSkip(s, length) == end);
    Check(UniPackedSkip(s, length + 1) == end);
    const char* last = UniPackedSkipBack(s, end, 1);
    Check(last >= s && last <= end);
    Check(UniPackedCmp(s, s) == 0 && UniPackedICmp(s, s) == 0);
    const uint32_t half = uint32_t(end - s) / 2;
    const int a = UniPackedCmpLen(s, half, s + half, uint32_t(end - s) - half);
    const int b = UniPackedCmpLen(s + half, uint32_t(end - s) - half, s, half);
    Check(a == -b);
    Check(UniPackedCmpLen(s, uint32_t(end - s), s, uint32_t(end - s)) == 0);
    const int sup = SupportedEncoding(s);
    Check(sup >= 0 && sup <= 2);
    uint32_t offset = 0;
    while (s[offset] != 0) {
        const uint32_t before = offset;
        HUniUnpack(s, &offset);
        Check(offset > before && offset <= uint32_t(end - s));
    }
    return 0;
}
