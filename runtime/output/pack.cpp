// pack.cpp -- packed text: the byte forms of 16-bit characters and their UTF-8 form.
//
// A byte b is a lead byte when it is 0x01-0x1F or 0x80-0x9F, except 0x0A and
// 0x0D. Rotating a lead byte left by one bit gives r, 0-63: r 22 (0x0B) is the
// zero-low-byte form, r 24 (0x0C) the escaped form, r 63 (0x9F) the long form,
// and any other r is the high byte of a two-byte character r:s.
#include <array>

#include "output/output.h"

namespace {

constexpr uint8_t kZeroLow = 0x0B; // 0x0B h   -> h:00
constexpr uint8_t kEscape = 0x0C;  // 0x0C c   -> c (0x01-0xFF)
constexpr uint8_t kLong = 0x9F;    // 0x9F h l -> h:l

constexpr uint8_t RotateLeft(uint8_t b) { return uint8_t((b << 1) | (b >> 7)); }

constexpr bool IsLead(uint8_t b) {
    return b != 0x0A && b != 0x0D && b != 0 && RotateLeft(b) < 64;
}

// The lead-byte test as a table of all 256 bytes, derived from IsLead.
constexpr std::array<bool, 256> kLead = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = IsLead(uint8_t(b));
    return t;
}();
static_assert([] {
    int n = 0;
    for (bool lead : kLead) n += lead;
    return n == 61;
}());

// High bytes that cannot use the short form: their rotated lead would be one
// of the three form markers (0x0B, 0x0C, 0x9F) or would not exist.
constexpr bool NeedsLong(uint8_t h) { return h >= 63 || h == 20 || h == 22 || h == 24 || h == 26; }

} // namespace

// Writes the 1-3 byte form of ch at dest; returns the byte after it. No NUL is written.
char* UniPack(char* dest, uint16_t ch) {
    auto* d = reinterpret_cast<uint8_t*>(dest);
    const uint8_t h = uint8_t(ch >> 8), l = uint8_t(ch);
    if (h == 0) {
        if (kLead[l]) *d++ = kEscape;
        *d++ = l;
    } else if (l == 0) {
        *d++ = kZeroLow;
        *d++ = h;
    } else if (NeedsLong(h)) {
        *d++ = kLong;
        *d++ = h;
        *d++ = l;
    } else {
        *d++ = uint8_t((h >> 1) | ((h & 1) << 7)); // h rotated right by one bit
        *d++ = l;
    }
    return reinterpret_cast<char*>(d);
}

// Reads one character at src into *ch; returns the byte after it. A sequence
// cut by the terminator gives 0 and leaves the result on the terminator.
const char* UniUnpack(const char* src, uint16_t* ch) {
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    const uint8_t b = s[0];
    if (!kLead[b]) {
        *ch = b;
        return src + (b != 0);
    }
    const uint8_t second = s[1];
    if (second == 0) {
        *ch = 0;
        return src + 1;
    }
    switch (b) {
    case kZeroLow: *ch = uint16_t(second << 8); return src + 2;
    case kEscape: *ch = second; return src + 2;
    case kLong:
        if (s[2] == 0) {
            *ch = 0;
            return src + 2;
        }
        *ch = uint16_t((second << 8) | s[2]);
        return src + 3;
    default: *ch = uint16_t((RotateLeft(b) << 8) | second); return src + 2;
    }
}

// Number of bytes UniPack writes for ch: 1, 2 or 3.
int UniBytes(uint16_t ch) {
    const uint8_t h = uint8_t(ch >> 8), l = uint8_t(ch);
    if (h == 0) return kLead[l] ? 2 : 1;
    if (l == 0) return 2;
    return NeedsLong(h) ? 3 : 2;
}

// Converts packed text to UTF-8 (1-3 bytes a character); returns the bytes written.
size_t UniToUtf8(const char* text, char* out) {
    char* o = out;
    const char* p = text;
    for (;;) {
        const auto b = uint8_t(*p);
        uint16_t c;
        if (b < 0x80 && !kLead[b]) { // plain ASCII: the common case
            if (b == 0) break;
            *o++ = char(b);
            ++p;
            continue;
        }
        p = UniUnpack(p, &c);
        if (c == 0) break;
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 + (c >> 6));
            *o++ = char(0x80 + (c & 0x3F));
        } else {
            *o++ = char(0xE0 + (c >> 12));
            *o++ = char(0x80 + ((c >> 6) & 0x3F));
            *o++ = char(0x80 + (c & 0x3F));
        }
    }
    *o = 0;
    return size_t(o - out);
}
