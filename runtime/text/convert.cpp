// convert.cpp -- number, hex and address conversions: formatters, parsers and
// a few byte-string utilities.
//
// Sections: Formatters; Address ring; Parsers; Numeric literal lexer; Byte strings.
#include <array>
#include <cctype>
#include <clocale>
#include <cstring>

#include "heap/heap.h"
#include "i18n/i18n.h"
#include "text/text.h"
#include "thread/thread.h"

// =================================== Formatters ===================================

namespace {

// "00" to "99", two bytes a value, so that decimals go out two digits a step.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = char('0' + i / 10);
        t[2 * i + 1] = char('0' + i % 10);
    }
    return t;
}();

// Powers of ten that fit 32 bits, for counting digits; 0 in place of 1 so
// that zero counts one digit.
constexpr std::array<uint32_t, 10> kPowers10 = [] {
    std::array<uint32_t, 10> t{};
    uint32_t p = 10;
    for (size_t i = 1; i < t.size(); ++i) t[i] = p, p *= 10;
    return t;
}();

int DecimalDigits(uint32_t v) {
    // bits x log10(2) is the count or one less; the table settles which.
    const int guess = ((32 - __builtin_clz(v | 1)) * 1233) >> 12;
    return guess + (v >= kPowers10[size_t(guess)]);
}

// Writes exactly `digits` decimal digits of v ending just before end.
void PutDecimal(char* end, uint32_t v, int digits) {
    char* o = end;
    while (digits >= 2) {
        o -= 2;
        memcpy(o, &kDigitPairs[2 * (v % 100)], 2);
        v /= 100;
        digits -= 2;
    }
    if (digits) *--o = char('0' + v % 10);
}

// Writes v with no leading zeros and a NUL; returns the position of the NUL.
char* PutU32(uint32_t v, char* out) {
    const int n = DecimalDigits(v);
    PutDecimal(out + n, v, n);
    out[n] = 0;
    return out + n;
}

int HexDigits(uint32_t v) { return v ? (32 - __builtin_clz(v) + 3) / 4 : 1; }

void PutHex(char* end, uint32_t v, int digits, char letter) {
    while (digits--) {
        const unsigned d = v & 15;
        *--end = char(d < 10 ? '0' + d : letter + (d - 10));
        v >>= 4;
    }
}

// Writes the hexadecimal text of v; returns the position of the NUL.
char* PutX64(uint64_t v, char* out, char letter) {
    const auto high = uint32_t(v >> 32), low = uint32_t(v);
    int n = 0;
    if (high) {
        n = HexDigits(high);
        PutHex(out + n, high, n, letter);
        PutHex(out + n + 8, low, 8, letter);
        n += 8;
    } else {
        n = HexDigits(low);
        PutHex(out + n, low, n, letter);
    }
    out[n] = 0;
    return out + n;
}

char UpperHex(unsigned d) { return char(d < 10 ? '0' + d : 'A' + d - 10); }

} // namespace

// Decimal of value, no sign, no leading zeros; returns its length. At most 21 bytes with the NUL.
uint32_t utoaLength(uint64_t value, char* out) {
    if (value <= UINT32_MAX) return uint32_t(PutU32(uint32_t(value), out) - out);
    constexpr uint64_t kBillion = 1000000000;
    char* o = out;
    const uint64_t high = value / kBillion;
    if (high > UINT32_MAX) { // above 4.29e18: the top digits come first
        o = PutU32(uint32_t(high / kBillion), o);
        PutDecimal(o + 9, uint32_t(high % kBillion), 9);
        o += 9;
    } else {
        o = PutU32(uint32_t(high), o);
    }
    PutDecimal(o + 9, uint32_t(value % kBillion), 9);
    o[9] = 0;
    return uint32_t(o + 9 - out);
}

void utoa(uint64_t value, char* out) { utoaLength(value, out); }

// Decimal of value with "-" for negatives; returns its length. At most 21 bytes with the NUL.
uint32_t stoaLength(int64_t value, char* out) {
    if (value < 0) {
        *out = '-';
        return 1 + utoaLength(0 - uint64_t(value), out + 1); // INT64_MIN's magnitude fits unsigned
    }
    return utoaLength(uint64_t(value), out);
}

void stoa(int64_t value, char* out) { stoaLength(value, out); }

// Hexadecimal of value; digits above 9 start at letter ('a' or 'A'); returns
// its length. At most 17 bytes with the NUL.
uint32_t xtoaLength(uint64_t value, char* out, char letter) {
    return uint32_t(PutX64(value, out, letter) - out);
}

void xtoa(uint64_t value, char* out, char letter) { PutX64(value, out, letter); }

// As xtoa, preceded by "0" up to width characters.
void xtoapad(uint64_t value, char* out, char letter, int32_t width) {
    char text[17];
    const auto n = int32_t(PutX64(value, text, letter) - text);
    const int32_t pad = width > n ? width - n : 0;
    memset(out, '0', size_t(pad));
    memcpy(out + pad, text, size_t(n) + 1);
}

// Size in the largest fitting binary unit: "0B", "1.50KB", "10.5KB", "100KB".
void ztoa(uint64_t size, char* out) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    int level = 0;
    uint64_t v = size;
    while (v > 1023 && level < 4) v >>= 10, ++level;
    utoa(v, out);
    char* o = out + strlen(out);
    if (level > 0 && v <= 99) {
        const int shift = 10 * level;
        const uint64_t r = size & ((uint64_t(1) << shift) - 1);
        const char* sep = decimalsep();
        const size_t sepLength = strlen(sep);
        memcpy(o, sep, sepLength);
        o += sepLength;
        if (v >= 10) {
            *o++ = char('0' + ((r * 10) >> shift));
        } else {
            const auto hundredths = unsigned((r * 100) >> shift);
            *o++ = char('0' + hundredths / 10);
            *o++ = char('0' + hundredths % 10);
        }
    }
    strcpy(o, i18n(kUnits[level]));
}

// Bytes as upper-case hex pairs; separator 0 none, 1 a blank, else that byte.
void hwtoa(const uint8_t* bytes, uint32_t count, char* out, char separator) {
    const char sep = separator == 1 ? ' ' : separator;
    for (uint32_t i = 0; i < count; ++i) {
        if (i && sep) *out++ = sep;
        *out++ = UpperHex(bytes[i] >> 4);
        *out++ = UpperHex(bytes[i] & 15);
    }
    *out = 0;
}

// Bytes as upper-case hex pairs without separator: 2 * count + 1 bytes.
void BinToHex(const uint8_t* bytes, char* out, uint32_t count) { hwtoa(bytes, count, out, 0); }

// ================================== Address ring ==================================

namespace {

constexpr int kRingSlots = 256;
constexpr int kSlotBytes = 16; // "255.255.255.255" and its NUL

struct AddressRing {
    CriticalSection cs;
    char slots[kRingSlots][kSlotBytes];
    int next; // index of the slot the next call takes
};

AddressRing& Ring() {
    // Created once, race-free, by the first call from any thread.
    static AddressRing* ring = [] {
        static AddressRing r{};
        n_CreateCriticalSection(&r.cs);
        return &r;
    }();
    return *ring;
}

} // namespace

// Dotted text of address (network byte order) in a shared ring of 256 slots;
// the text stays valid for the next 255 calls from any thread.
const char* iptoa(uint32_t address) {
    AddressRing& ring = Ring();
    n_EnterCriticalSection(&ring.cs);
    char* slot = ring.slots[ring.next];
    ring.next = (ring.next + 1) % kRingSlots;
    n_LeaveCriticalSection(&ring.cs);

    uint8_t b[4];
    memcpy(b, &address, 4);
    char* o = slot;
    for (int i = 0; i < 4; ++i) {
        if (i) *o++ = '.';
        o = PutU32(b[i], o);
    }
    return slot;
}

// ===================================== Parsers =====================================

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Value of a hexadecimal digit, or -1.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Value of the decimal digits at the start of text, modulo 2^64; 0 when none.
uint64_t atou(const char* text) {
    uint64_t v = 0;
    for (; IsDigit(*text); ++text) v = v * 10 + uint64_t(*text - '0');
    return v;
}

// As atou after an optional "-", negated when it was there.
int64_t atos(const char* text) {
    if (*text == '-') return int64_t(0 - atou(text + 1));
    return int64_t(atou(text));
}

// Value of the hexadecimal digits at the start of text; only the last 16 count.
uint64_t atox(const char* text) {
    uint64_t v = 0;
    for (; isxdigit(uint8_t(*text)); ++text) {
        const int d = HexValue(*text);
        if (d < 0) break; // a locale that counts more bytes as hex digits
        v = (v << 4) | uint64_t(d);
    }
    return v;
}

// Stores the bytes of the hex pairs at the start of text; returns how many.
uint32_t BinFromHex(uint8_t* out, const char* text) {
    uint32_t n = 0;
    for (;;) {
        const int high = HexValue(text[0]);
        if (high < 0) break;
        const int low = HexValue(text[1]);
        if (low < 0) break;
        out[n++] = uint8_t(high << 4 | low);
        text += 2;
    }
    return n;
}

// Dotted address in network byte order; 0 when malformed. Trailing text is allowed.
uint32_t atoinet(const char* text) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = uint8_t(atou(text));
        while (IsDigit(*text)) ++text;
        if (i < 3) {
            if (*text != '.') return 0;
            ++text;
        }
    }
    uint32_t address;
    memcpy(&address, b, 4);
    return address;
}

// Stores the dotted address of text; 0 when text is an address, -1 otherwise.
// The all-zero address is accepted as runs of "0" joined by three dots, with
// at most one more dot after them and nothing else.
int atoip(const char* text, uint32_t* address) {
    const uint32_t a = atoinet(text);
    if (a) {
        *address = a;
        return 0;
    }
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        while (*p == '0') ++p;
        if (i < 3) {
            if (*p != '.') return -1;
            ++p;
        }
    }
    if (*p == '.') ++p;
    if (*p) return -1;
    *address = 0;
    return 0;
}

// ============================== Numeric literal lexer ==============================

namespace {

enum ByteClass : uint8_t { Zero0, Oct, Dec89, Letter, ExpE, Sign, Point, Xx, Other, kClasses };
enum State : uint8_t { Start, Zero, Decimal, Octal, Hex, Fraction, ExpMark, ExpDigits, Bad,
                       Done, Error };

struct Lexed {
    ByteClass cls;
    uint8_t value; // digit value, 10-15 for the letters
};

constexpr std::array<Lexed, 256> kLexClass = [] {
    std::array<Lexed, 256> t{};
    for (auto& e : t) e = {Other, 0};
    t['0'] = {Zero0, 0};
    for (int c = '1'; c <= '7'; ++c) t[c] = {Oct, uint8_t(c - '0')};
    t['8'] = {Dec89, 8};
    t['9'] = {Dec89, 9};
    for (int i = 0; i < 6; ++i) {
        const ByteClass cls = i == 4 ? ExpE : Letter;
        t['A' + i] = {cls, uint8_t(10 + i)};
        t['a' + i] = {cls, uint8_t(10 + i)};
    }
    t['+'] = t['-'] = {Sign, 0};
    t['.'] = {Point, 0};
    t['X'] = t['x'] = {Xx, 0};
    return t;
}();

// Moves of the lexer: one row per state below Done, one column per byte class
// (0, 1-7, 8-9, A-D F, E, sign, point, X, other).
constexpr State kMoves[Done][kClasses] = {
    /* Start     */ {Zero, Decimal, Decimal, Error, Error, Error, Fraction, Error, Error},
    /* Zero      */ {Zero, Octal, Bad, Done, Done, Done, Fraction, Hex, Done},
    /* Decimal   */ {Decimal, Decimal, Decimal, Done, ExpMark, Done, Fraction, Done, Done},
    /* Octal     */ {Octal, Octal, Bad, Done, Bad, Done, Bad, Error, Done},
    /* Hex       */ {Hex, Hex, Hex, Hex, Hex, Done, Bad, Error, Done},
    /* Fraction  */ {Fraction, Fraction, Fraction, Done, ExpMark, Done, Error, Error, Done},
    /* ExpMark   */ {ExpDigits, ExpDigits, ExpDigits, Error, Error, ExpDigits, Error, Error, Error},
    /* ExpDigits */ {ExpDigits, ExpDigits, ExpDigits, Done, Error, Done, Error, Error, Done},
    /* Bad       */ {Bad, Bad, Bad, Error, Error, Error, Bad, Error, Error},
};

} // namespace

// 1 when text starts with a decimal, octal or hexadecimal integer literal, its
// length and value stored; else 0, with the length of what was read (all ones
// when the first byte is already wrong). Either destination may be null.
int ParseNumber(const char* text, uint32_t* length, uint64_t* value) {
    State state = Start;
    uint64_t v = 0;
    uint32_t p = 0;
    for (;; ++p) {
        const Lexed lx = kLexClass[uint8_t(text[p])];
        const State next = kMoves[state][lx.cls];
        if (next == Done) {
            if (length) *length = p;
            if (state == Fraction || state == ExpDigits) return 0;
            if (value) *value = v;
            return 1;
        }
        if (next == Error) {
            if (length) *length = p - 1;
            return 0;
        }
        if (next == Decimal) v = v * 10 + lx.value;
        else if (next == Octal) v = v * 8 + lx.value;
        else if (next == Hex && lx.cls != Xx) v = v * 16 + lx.value;
        state = next;
    }
}

// The decimal separator of the program's locale, set from the environment on
// the first call; a heap copy kept for the life of the program.
const char* decimalsep() {
    static const char* separator = [] {
        setlocale(LC_ALL, "");
        const char* point = localeconv()->decimal_point;
        return static_cast<const char*>(VxStrDup(point && *point ? point : ".",
                                                 Here(tag::Convert)));
    }();
    return separator;
}

// =================================== Byte strings ===================================

// Offset of the first ch at or after start, or the length of text. A start
// beyond the end gives the length.
uint32_t hstrchrofs(const char* text, uint32_t start, char ch) {
    const size_t length = strnlen(text, start);
    if (length < start) return uint32_t(length);
    const char* hit = strchr(text + start, ch);
    return uint32_t(hit ? hit - text : length + strlen(text + start));
}

// Overwrites every n-byte match of find in area with replacement, scanning on
// after each write; returns the number of replacements.
uint32_t BinReplace(uint8_t* area, uint32_t areaLength, const uint8_t* find,
                    const uint8_t* replacement, uint32_t n) {
    if (areaLength == 0 || n == 0 || n > areaLength) return 0;
    uint32_t count = 0;
    for (uint32_t at = 0; at <= areaLength - n; ++at) {
        if (memcmp(area + at, find, n) == 0) {
            memmove(area + at, replacement, n);
            ++count;
        }
    }
    return count;
}

// New heap block (of site) holding first then second; the caller frees it with VxFree.
char* VxHdlStrCat(const char* first, const char* second, SiteId site) {
    const size_t a = strlen(first), b = strlen(second);
    if (a + b >= UINT32_MAX) VxFatalError("VxHdlStrCat: text too long", site);
    auto* block = static_cast<char*>(VxMalloc(uint32_t(a + b + 1), site));
    memcpy(block, first, a);
    memcpy(block + a, second, b + 1);
    return block;
}
