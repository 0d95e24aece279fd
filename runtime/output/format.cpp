// format.cpp -- the format engine vslogf and the shared log buffer behind Logf.
//
// The engine walks the format once and writes straight into the destination.
// Conversions are looked up in a table indexed by the conversion character;
// each produces its text (at most kConvMax bytes), which then goes through the
// common steps: the output limit, the width and the pad character.
//
// Arguments come as a typed list. A directive with no argument left, or with
// an argument of the wrong kind, produces the empty text; the list is never
// read past its end.
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "heap/heap.h"
#include "output/output.h"
#include "text/text.h"
#include "time/time.h"

char logbuff[kLogMax + 1];

namespace {

constexpr size_t kConvMax = 4096; // bytes of text one conversion may produce

// What a conversion character does. The extended kinds print values owned by
// other areas (dates, pronounceable words, addresses, sizes, site ids).
enum class Conv : uint8_t {
    Unknown,  // prints "%", reads no argument
    Signed,   // decimal of a signed 32-bit value (64-bit with the size mark)
    Unsigned, // decimal of an unsigned 32-bit value (64-bit with the size mark)
    Hex,      // lower-case hexadecimal, unsigned
    Char,     // one raw byte, the low 8 bits
    Text,     // packed text given by pointer
    TextAt,   // packed text at a base pointer plus a byte offset
    Date,     // DATE as year/month/day
    Time,     // DATE as hour:minute:second
    Word4,    // pronounceable word of a 32-bit value
    Word2,    // pronounceable word of the low 16 bits
    Inet,     // pointer to four bytes of an IPv4 address
    Hardware, // pointer to six bytes of a hardware address
    Size,     // byte count in the largest fitting unit
    Site,     // site id as tag:line
};

struct ConvRow {
    char ch;
    Conv conv;
};

constexpr ConvRow kConvRows[] = {
    {'d', Conv::Signed},   {'D', Conv::Signed},   {'u', Conv::Unsigned}, {'U', Conv::Unsigned},
    {'x', Conv::Hex},      {'X', Conv::Hex},      {'c', Conv::Char},     {'s', Conv::Text},
    {'S', Conv::Text},     {'h', Conv::Text},     {'H', Conv::TextAt},   {'T', Conv::Date},
    {'t', Conv::Time},     {'K', Conv::Word4},    {'k', Conv::Word2},    {'P', Conv::Inet},
    {'p', Conv::Inet},     {'W', Conv::Hardware}, {'w', Conv::Hardware}, {'Z', Conv::Size},
    {'g', Conv::Site},
};

// Conversion of every byte, generated from kConvRows; unlisted bytes are Unknown.
constexpr std::array<Conv, 256> kConvOf = [] {
    std::array<Conv, 256> t{};
    for (const ConvRow& r : kConvRows) t[uint8_t(r.ch)] = r.conv;
    return t;
}();

// Bytes of the packed character whose lead byte is at p, 0 when the text
// ends inside it (a malformed character ends the text, as UniUnpack has it).
inline size_t PackedCharBytes(const char* p) {
    if (p[1] == 0) return 0;
    if (uint8_t(p[0]) != 0x9F) return 2;
    return p[2] == 0 ? 0 : 3;
}

// The scanning and copying helpers below move 16 bytes at a time. A 16-byte
// read never crosses into a page that the text does not reach, but it may
// look at bytes after the terminator, so the address sanitizer is told to
// leave these helpers alone; every write they make stays inside the room
// they are given.
#if defined(__SSE2__)
#define KAV_WIDE_READS __attribute__((no_sanitize("address")))

constexpr uintptr_t kPage = 4096;

// True when the 16 bytes at p lie in one page.
inline bool WithinPage(const char* p) { return (reinterpret_cast<uintptr_t>(p) & (kPage - 1)) <= kPage - 16; }

// Bit i set where byte i of v is NUL, "%", "~" or the lead byte of a packed
// character (0x01-0x1F and 0x80-0x9F, that is bits 5 and 6 clear, except the
// line ends), whose following bytes may be "%" or "~" without being either.
inline unsigned Stops(__m128i v) {
    const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x60)), _mm_setzero_si128());
    const __m128i lineEnd = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    const __m128i hit = _mm_or_si128(_mm_andnot_si128(lineEnd, lead),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('%')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('~'))));
    return unsigned(_mm_movemask_epi8(hit));
}

// Length of the literal run at p: the bytes before the first NUL, "%", "~" or
// packed lead byte.
// Reads whole aligned blocks, which never cross a page.
KAV_WIDE_READS size_t LiteralRun(const char* p) {
    const auto skip = unsigned(reinterpret_cast<uintptr_t>(p) & 15);
    const auto* block = reinterpret_cast<const __m128i*>(p - skip);
    unsigned mask = Stops(*block) >> skip; // plain loads: an intrinsic call would be instrumented
    if (mask) return size_t(__builtin_ctz(mask));
    size_t n = 16 - skip;
    for (;;) {
        mask = Stops(*++block);
        if (mask) return n + size_t(__builtin_ctz(mask));
        n += 16;
    }
}

// Length of text when it is shorter than 16 bytes and can be read at once;
// otherwise 16, and the caller measures it the long way.
KAV_WIDE_READS inline size_t ShortLength(const char* text) {
    if (!WithinPage(text)) return 16;
    const __m128i v = *reinterpret_cast<const __m128i_u*>(text);
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return mask ? size_t(__builtin_ctz(mask)) : 16;
}

// Copies n bytes from src to out, which has room bytes; a short copy moves
// one 16-byte block when both sides allow it.
KAV_WIDE_READS inline void CopyBytes(char* out, size_t room, const char* src, size_t n) {
    if (n <= 16 && room >= 16 && WithinPage(src)) {
        *reinterpret_cast<__m128i_u*>(out) = *reinterpret_cast<const __m128i_u*>(src);
        return;
    }
    memcpy(out, src, n);
}
#else
// True for NUL and for the lead byte of a multi-byte packed character.
constexpr bool IsStopLead(uint8_t b) { return (b & 0x60) == 0 && b != '\n' && b != '\r'; }

size_t LiteralRun(const char* p) {
    const char* q = p;
    while (*q != '%' && *q != '~' && !IsStopLead(uint8_t(*q))) ++q;
    return size_t(q - p);
}
inline size_t ShortLength(const char*) { return 16; }
inline void CopyBytes(char* out, size_t, const char* src, size_t n) { memcpy(out, src, n); }
#endif

// Where the next argument comes from; null once the list is used up.
struct ArgCursor {
    const FmtArg* next;
    const FmtArg* end;
    const FmtArg* Take() { return next < end ? next++ : nullptr; }
};

// The integer value of a, false when a is missing or a pointer.
inline bool IntOf(const FmtArg* a, uint64_t* value) {
    if (!a || a->kind == FmtArg::Kind::Ptr) return false;
    *value = a->u; // Int and UInt share the 64-bit storage
    return true;
}

// The pointer value of a, null when a is missing or an integer.
inline const void* PtrOf(const FmtArg* a) {
    return a && a->kind == FmtArg::Kind::Ptr ? a->p : nullptr;
}

// Length of text cut to at most kConvMax bytes, never inside a character, so
// that a dangling lead byte cannot swallow the byte that follows the cut.
size_t CappedLength(const char* text) {
    const size_t n = strnlen(text, kConvMax + 1);
    if (n <= kConvMax) return n;
    const char* p = text;
    uint16_t ch;
    for (;;) {
        const char* q = UniUnpack(p, &ch);
        if (size_t(q - text) > kConvMax) return size_t(p - text);
        p = q;
    }
}

// Text of the conversions owned by other areas, written into scratch (at
// least kConvMax + 1 bytes); returns its length. Every kind reads exactly one
// argument, so the arguments after it stay in step whatever it prints.
size_t ExtendedText(Conv conv, bool sizeMark, ArgCursor& args, char* scratch) {
    const FmtArg* a = args.Take();
    uint64_t v;
    scratch[0] = 0;
    switch (conv) {
    case Conv::Inet:
        if (const auto* b = static_cast<const uint8_t*>(PtrOf(a))) {
            char* o = scratch;
            for (int i = 0; i < 4; ++i) {
                if (i) *o++ = '.';
                o += utoaLength(b[i], o);
            }
        }
        break;
    case Conv::Hardware:
        if (const auto* b = static_cast<const uint8_t*>(PtrOf(a))) hwtoa(b, 6, scratch, ':');
        break;
    case Conv::Size:
        if (IntOf(a, &v)) ztoa(sizeMark ? v : uint32_t(v), scratch);
        break;
    case Conv::Site:
        if (IntOf(a, &v)) DecodeDebugId(scratch, SiteId(v));
        break;
    case Conv::Date:
        if (IntOf(a, &v)) DateToString(v, scratch);
        break;
    case Conv::Time:
        if (IntOf(a, &v)) TimeToString(v, scratch);
        break;
    case Conv::Word4:
        if (IntOf(a, &v)) Konoize(int32_t(uint32_t(v)), scratch, 4);
        break;
    case Conv::Word2:
        if (IntOf(a, &v)) Konoize(int32_t(uint32_t(v)), scratch, 2);
        break;
    default:
        break;
    }
    return strlen(scratch);
}

} // namespace

// Formats into dest, which holds at least kLogMax + 1 bytes; dest always ends with NUL.
void vslogf(char* dest, const char* format, FmtArgs args) {
    // A number goes straight to the output when this much room is left.
    constexpr size_t kNumberRoom = 32;

    char* out = dest;
    char* const end = dest + kLogMax;
    ArgCursor cursor{args.data(), args.data() + args.size()};
    const char* f = format ? format : "";
    char scratch[kConvMax + 16]; // text of a conversion that cannot go straight to the output

    for (;;) {
        size_t room = size_t(end - out);
        const size_t run = LiteralRun(f);
        if (run) {
            if (run > room) {
                memcpy(out, f, room);
                out = end;
                break;
            }
            CopyBytes(out, room, f, run);
            out += run;
            room -= run;
            f += run;
        }
        const char c = *f;
        if (c == 0) break;
        if (c != '%' && c != '~') { // a multi-byte packed character, copied whole
            const size_t bytes = PackedCharBytes(f);
            if (bytes == 0 || bytes > room) break;
            memcpy(out, f, bytes);
            out += bytes;
            f += bytes;
            continue;
        }
        ++f;
        if (c == '~') {
            if (room == 0) break;
            *out++ = '\n';
            continue;
        }

        // "%" [-] [0] [width] [ll | I64] conversion
        bool left = false, zero = false, sizeMark = false;
        if (*f == '-') left = true, ++f;
        if (*f == '0') zero = true, ++f;
        size_t width = 0;
        while (*f >= '0' && *f <= '9') {
            // Any width above the limit pads to the limit: saturate there.
            width = width * 10 + size_t(*f++ - '0');
            if (width > kLogMax + 1) width = kLogMax + 1;
        }
        if (f[0] == 'l' && f[1] == 'l') {
            sizeMark = true, f += 2;
        } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
            sizeMark = true, f += 3;
        }
        const char conv = *f;
        if (conv == 0) { // the format ends inside the directive
            if (room) *out++ = '%';
            break;
        }
        ++f;

        // The conversion's text: n bytes at text, which is out itself when it
        // was written in place.
        char* const number = room >= kNumberRoom ? out : scratch;
        const char* text = number;
        size_t n = 0;
        uint64_t v;
        switch (kConvOf[uint8_t(conv)]) {
        case Conv::Unknown:
            number[0] = '%';
            n = 1;
            break;
        case Conv::Signed:
            if (IntOf(cursor.Take(), &v))
                n = stoaLength(sizeMark ? int64_t(v) : int64_t(int32_t(uint32_t(v))), number);
            break;
        case Conv::Unsigned:
            if (IntOf(cursor.Take(), &v)) n = utoaLength(sizeMark ? v : uint32_t(v), number);
            break;
        case Conv::Hex:
            if (IntOf(cursor.Take(), &v)) n = xtoaLength(sizeMark ? v : uint32_t(v), number, 'a');
            break;
        case Conv::Char:
            if (IntOf(cursor.Take(), &v) && uint8_t(v) != 0) {
                number[0] = char(uint8_t(v));
                n = 1;
            }
            break;
        case Conv::Text:
            if (const auto* s = static_cast<const char*>(PtrOf(cursor.Take()))) {
                text = s;
                n = ShortLength(s);
                if (n == 16) n = CappedLength(s);
            }
            break;
        case Conv::TextAt: {
            const auto* base = static_cast<const char*>(PtrOf(cursor.Take()));
            if (IntOf(cursor.Take(), &v) && base) {
                text = base + uint32_t(v);
                n = CappedLength(text);
            }
            break;
        }
        default: n = ExtendedText(kConvOf[uint8_t(conv)], sizeMark, cursor, scratch); text = scratch; break;
        }

        // The text goes in whole or not at all; padding is cut at the limit.
        if (n > room) break;
        const size_t pad = width > n ? width - n : 0;
        if (pad == 0) {
            if (text != out) CopyBytes(out, room, text, n);
            out += n;
            continue;
        }
        const char fill = zero ? '0' : ' ';
        if (left) {
            if (text != out) CopyBytes(out, room, text, n);
            out += n;
            room -= n;
            if (pad > room) {
                memset(out, fill, room);
                out = end;
                break;
            }
            memset(out, fill, pad);
            out += pad;
            continue;
        }
        // Right-aligned: the text moves behind its padding (it may overlap it).
        const size_t padded = pad < room ? pad : room;
        const size_t kept = n < room - padded ? n : room - padded;
        memmove(out + padded, text, kept);
        memset(out, fill, padded);
        out += padded + kept;
        if (padded + kept < pad + n) break;
    }
    *out = 0;
}

// Formats into logbuff and passes it to the current sink; returns the sink's result.
int32_t VLogf(const char* format, FmtArgs args) {
    vslogf(logbuff, format, args);
    return ConsoleOut(logbuff);
}
