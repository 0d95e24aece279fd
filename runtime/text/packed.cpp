// packed.cpp -- operations on packed strings: case mapping, counting and
// skipping, comparisons, wide-text conversions, UTF-8 decoding and the
// encoding tests.

#include <algorithm>
#include <cstring>

#include "output/output.h"
#include "text/text.h"

namespace {

constexpr uint16_t kNoChar = 0x5F; // "_": undecodable or unrepresentable

// Decodes the character at p; at the terminator gives 0 and stays there.
inline const char* Next(const char* p, uint16_t* c) {
    if (*p == 0) {
        *c = 0;
        return p;
    }
    return UniUnpack(p, c);
}

// Decodes the character at p within a range ending at end. A character cut by
// the end of the range gives 0 and uses the range up; a zero byte gives 0.
const char* NextIn(const char* p, const char* end, uint16_t* c) {
    *c = 0;
    if (p >= end) return p;
    if (*p == 0) return p + 1;
    char tmp[4] = {};
    std::memcpy(tmp, p, size_t(std::min<ptrdiff_t>(3, end - p)));
    return p + (UniUnpack(tmp, c) - tmp);
}

inline int Order(uint16_t a, uint16_t b) { return a < b ? -1 : a > b ? 1 : 0; }

template <bool Fold> inline uint16_t Key(uint16_t c) { return Fold ? UniUpper(c) : c; }

template <bool Fold> int Compare(const char* a, const char* b) {
    uint16_t ca, cb;
    do {
        a = Next(a, &ca);
        b = Next(b, &cb);
        ca = Key<Fold>(ca);
        cb = Key<Fold>(cb);
    } while (ca == cb && ca != 0);
    return Order(ca, cb);
}

template <bool Fold> int CompareLen(const char* a, uint32_t alen, const char* b, uint32_t blen) {
    const char* aend = a + alen;
    const char* bend = b + blen;
    uint16_t ca = 0, cb = 0;
    // An empty range decodes nothing: it compares as equal characters with
    // no bytes left.
    if (alen > 0 && blen > 0) {
        for (;;) {
            a = NextIn(a, aend, &ca);
            b = NextIn(b, bend, &cb);
            ca = Key<Fold>(ca);
            cb = Key<Fold>(cb);
            if (ca != cb || ca == 0 || a >= aend || b >= bend) break;
        }
    }
    if (ca != cb) return Order(ca, cb);
    if (a < aend) return 1;
    if (b < bend) return -1;
    return 0;
}

} // namespace

// Uppercase of c from the Unicode uppercase table.
uint16_t UniUpper(uint16_t c) {
    int8_t page = uni_upperidx[c >> 8];
    return page < 0 ? c : uni_uppertables[page][c & 0xFF];
}

// Lowercase of c: a character of c's own block of 256 whose uppercase is c
// (the first such, other than c itself), else c.
uint16_t UniLower(uint16_t c) {
    int8_t page = uni_upperidx[c >> 8];
    if (page < 0) return c;
    if (page == 0) return iso_lower[c];
    const auto& entries = uni_uppertables[page];
    for (uint32_t lo = 0; lo < 256; ++lo)
        if (lo != (c & 0xFFu) && entries[lo] == c) return uint16_t((c & 0xFF00) | lo);
    return c;
}

// Number of characters of s; a lead byte cut by the terminator counts as one.
uint32_t UniPackedLength(const char* s) {
    uint32_t n = 0;
    uint16_t c;
    while (*s != 0) {
        s = UniUnpack(s, &c);
        ++n;
    }
    return n;
}

// Position after n characters of s, or of its terminator.
const char* UniPackedSkip(const char* s, uint32_t n) {
    uint16_t c;
    for (; n > 0 && *s != 0; --n) s = UniUnpack(s, &c);
    return s;
}

// Start of the n-th character before end, found by walking forward from s;
// s when fewer than n characters precede end.
const char* UniPackedSkipBack(const char* s, const char* end, uint32_t n) {
    const char* p = UniPackedSkip(s, n);
    if (p >= end) return s;
    const char* q = s;
    uint16_t c;
    while (p < end && *p != 0) {
        p = UniUnpack(p, &c);
        q = UniUnpack(q, &c);
    }
    return q;
}

// -1, 0 or 1; a prefix sorts before the longer text.
int UniPackedCmp(const char* a, const char* b) { return Compare<false>(a, b); }
int UniPackedICmp(const char* a, const char* b) { return Compare<true>(a, b); }

// -1, 0 or 1 over two byte ranges.
int UniPackedCmpLen(const char* a, uint32_t alen, const char* b, uint32_t blen) {
    return CompareLen<false>(a, alen, b, blen);
}
int UniPackedICmpLen(const char* a, uint32_t alen, const char* b, uint32_t blen) {
    return CompareLen<true>(a, alen, b, blen);
}

// -1, 0 or 1, case-blind, over at most n pairs (n = 0: 65536 pairs).
int UniICmp(const uint16_t* a, const uint16_t* b, uint16_t n) {
    uint16_t ca, cb;
    do {
        ca = UniUpper(*a++);
        cb = UniUpper(*b++);
    } while (ca == cb && ca != 0 && --n != 0);
    return Order(ca, cb);
}

// Unpacks s into w and terminates it; returns the position of the 0 written.
uint16_t* UniUnpackWStr(const char* s, uint16_t* w) {
    uint16_t c;
    while (*s != 0) {
        s = UniUnpack(s, &c);
        if (c == 0) break;
        *w++ = c;
    }
    *w = 0;
    return w;
}

// Bytes that the packed form of w takes, without the terminator.
uint32_t WStrUniByte(const uint16_t* w) {
    uint32_t n = 0;
    for (; *w != 0; ++w) n += uint32_t(UniBytes(*w));
    return n;
}

// Packs w into s and terminates it; returns the position of the zero byte.
char* UniPackWStr(char* s, const uint16_t* w) {
    for (; *w != 0; ++w) s = UniPack(s, *w);
    *s = 0;
    return s;
}

// Character at base + *offset; *offset moves past it (not past the terminator).
uint16_t HUniUnpack(const char* base, uint32_t* offset) {
    uint16_t c;
    const char* p = Next(base + *offset, &c);
    *offset = uint32_t(p - base);
    return c;
}

// One UTF-8 character of up to three bytes; invalid forms give "_". A zero
// byte after the first never is stepped over.
const char* UtfUnpack(const char* p, uint16_t* c) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    uint8_t b0 = u[0];
    if (b0 < 0x80) {
        *c = b0;
        return p + 1;
    }
    *c = kNoChar;
    if (b0 < 0xC0 || u[1] == 0) return p + 1;
    if (b0 < 0xE0) {
        *c = uint16_t((b0 & 0x1F) << 6 | (u[1] & 0x3F));
        return p + 2;
    }
    if (u[2] == 0) return p + 2;
    if (b0 < 0xF0) *c = uint16_t((b0 & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F));
    return p + 3;
}

// Guess from the first non-ASCII sequence: 0 all ASCII, 2 a well-formed UTF-8
// sequence, 1 anything else.
int EncodingDetected(const uint8_t* buffer, uint32_t length) {
    uint32_t i = 0;
    while (i < length && buffer[i] < 0x80) ++i;
    if (i == length) return 0;
    uint8_t b = buffer[i];
    uint32_t more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    if (more == 0 || length - i - 1 < more) return 1;
    for (uint32_t k = 1; k <= more; ++k)
        if ((buffer[i + k] & 0xC0) != 0x80) return 1;
    return 2;
}

// 0 when s is plain ASCII, 1 when every character fits the file-system code
// page, 2 when one does not.
int SupportedEncoding(const char* s) {
    bool wide = false;
    uint16_t c;
    while (*s != 0) {
        s = UniUnpack(s, &c);
        if (c <= 127) continue;
        wide = true;
        // A character above 127 never has the code 0x5F, so only the mark
        // "none" equals it (a double-byte code may end in 0x5F).
        if (uni2fscp(c) == kNoChar) return 2;
    }
    return wide ? 1 : 0;
}
