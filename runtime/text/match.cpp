// match.cpp -- wildcard matching of packed and UTF-8 text ("*" and "?"), and
// the repeated-byte test memisrep.
//
// The matcher walks the pattern once and recurses at each "*" run to try the
// rest of the pattern at every place where its next literal occurs. Two things
// keep a hostile pattern from running away: when a trial runs into the NUL
// that ends the text, no later place for an enclosing "*" can do better (it
// would meet the same end sooner), so the whole search stops at once; and a
// budget of steps and a limit on nested "*" runs end any search that still
// grows too large, with the answer 0.

#include <cstring>

#include "output/output.h"
#include "text/text.h"

namespace {

// Result of a partial match: kAbort means that no retry can succeed (the text
// ran out, or the search gave up) and ends the whole search with 0.
enum : int { kNo = 0, kYes = 1, kAbort = -1 };

// Lead bytes of packed text: 0x01-0x1F and 0x80-0x9F except line feed and
// carriage return; every other byte is a character of its own.
constexpr std::array<bool, 256> MakeLeadBytes() {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = ((b >= 0x01 && b <= 0x1F) || (b >= 0x80 && b <= 0x9F)) && b != 0x0A && b != 0x0D;
    return t;
}
constexpr std::array<bool, 256> kLeadByte = MakeLeadBytes();

// Decoders; the caller has checked that p is not on a zero byte. Cut tells a
// character cut short by the NUL (the position then rests on the NUL).
struct PackedText {
    static bool Single(uint8_t b) { return !kLeadByte[b]; } // the byte is its character
    static bool Cut(uint16_t c) { return c == 0; }          // a lead byte before the NUL
    static const char* Next(const char* p, uint16_t* c) {
        uint8_t b = uint8_t(*p);
        if (!kLeadByte[b]) {
            *c = b;
            return p + 1;
        }
        return UniUnpack(p, c);
    }
};

struct Utf8Text {
    static bool Single(uint8_t b) { return b < 0x80; }
    static bool Cut(uint16_t) { return false; } // a 0 here is an overlong form, a character
    static const char* Next(const char* p, uint16_t* c) {
        uint8_t b = uint8_t(*p);
        if (b < 0x80) {
            *c = b;
            return p + 1;
        }
        return UtfUnpack(p, c);
    }
};

struct MatchState {
    uint8_t term;    // byte that ends the text (0: NUL only)
    uint32_t budget; // steps left before the search gives up
};

// The character compared: itself, or its uppercase under ignore-case (the
// characters 0x00-0xFF straight from the first page of the table).
template <bool Fold> inline uint16_t Key(uint16_t c) {
    if constexpr (!Fold) return c;
    return c < 0x100 ? uni_uppertables[0][c] : UniUpper(c);
}

// The text ends at the terminator byte and, whatever the terminator, at a NUL.
inline bool AtEnd(const MatchState& st, const char* t) { return *t == 0 || uint8_t(*t) == st.term; }

// What running into the end of the text means: at the NUL nothing later can
// match; at a terminator byte an enclosing "*" may still try elsewhere.
inline int EndResult(const char* t) { return *t == 0 ? kAbort : kNo; }

inline bool Spend(MatchState& st) { return st.budget-- != 0; }

// "?": consumes one character that is not the terminator.
template <class D> int AnyChar(MatchState& st, const char** t) {
    if (**t == 0) return kAbort;
    uint16_t c;
    const char* next = D::Next(*t, &c);
    if (D::Cut(c)) return kAbort;
    if (c == st.term) return kNo;
    *t = next;
    return kYes;
}

template <class D, bool Fold> int MatchFrom(const char* t, const char* p, MatchState& st, uint32_t depth);

// Finds the next character equal to lit (already keyed) from t on, before the
// end of the text: kYes with *next just past it, else what the end means.
// With Single, lit is one byte in the text and alt its other case.
template <class D, bool Fold, bool Single>
inline int FindLiteral(const char* t, uint16_t lit, uint8_t alt, uint8_t term, uint32_t* budget,
                       const char** next) {
    for (;;) {
        const uint8_t b = uint8_t(*t);
        if (b == 0 || b == term) return EndResult(t);
        if ((*budget)-- == 0) return kAbort;
        if (Single && D::Single(b)) {
            if (b == lit || b == alt) {
                *next = t + 1;
                return kYes;
            }
            ++t;
        } else {
            uint16_t c;
            const char* after = D::Next(t, &c);
            if (D::Cut(c)) return kAbort;
            if (Key<Fold>(c) == lit) {
                *next = after;
                return kYes;
            }
            t = after;
        }
    }
}

// Matches a "*" run (with any "?" in it) at p against the text at t.
template <class D, bool Fold> int MatchStar(const char* t, const char* p, MatchState& st, uint32_t depth) {
    // "*?" is "?*": every "?" of the run consumes its character first.
    for (;; ++p) {
        if (*p == '*') continue;
        if (*p != '?') break;
        if (int r = AnyChar<D>(st, &t); r != kYes) return r;
    }
    if (*p == 0) return kYes;
    uint16_t lit;
    const char* afterLit = D::Next(p, &lit);
    if (D::Cut(lit)) return kYes; // a lead byte cut by the NUL ends the pattern
    lit = Key<Fold>(lit);
    if (depth >= kMatchMaxDepth) return kAbort;

    // A literal that is a single byte in the text is looked for byte by byte:
    // no character above 0x7F has an ASCII uppercase, so only the literal and
    // its lowercase letter can match a single byte, and other bytes are
    // decoded only to step over their characters.
    const bool single = lit < 0x80 && D::Single(uint8_t(lit));
    const uint8_t alt = Fold && lit >= 'A' && lit <= 'Z' ? uint8_t(lit + 0x20) : uint8_t(lit);
    for (;;) {
        const char* next;
        uint32_t budget = st.budget;
        const int found = single ? FindLiteral<D, Fold, true>(t, lit, alt, st.term, &budget, &next)
                                 : FindLiteral<D, Fold, false>(t, lit, alt, st.term, &budget, &next);
        st.budget = budget;
        if (found != kYes) return found;
        if (int r = MatchFrom<D, Fold>(next, afterLit, st, depth + 1); r != kNo) return r;
        t = next;
    }
}

template <class D, bool Fold> int MatchFrom(const char* t, const char* p, MatchState& st, uint32_t depth) {
    for (;;) {
        if (!Spend(st)) return kAbort;
        switch (*p) {
        case 0:
            return AtEnd(st, t) ? kYes : kNo;
        case '?':
            if (int r = AnyChar<D>(st, &t); r != kYes) return r;
            ++p;
            break;
        case '*':
            return MatchStar<D, Fold>(t, p, st, depth);
        default: {
            // A literal may match the terminator character itself.
            const uint8_t pb = uint8_t(*p), tb = uint8_t(*t);
            if (D::Single(pb) && D::Single(tb) && tb != 0) {
                if (Key<Fold>(pb) != Key<Fold>(tb)) return kNo;
                ++p;
                ++t;
                break;
            }
            uint16_t pc, tc;
            p = D::Next(p, &pc);
            if (D::Cut(pc)) break; // a lead byte cut by the NUL: p now rests on it
            if (*t == 0) return kAbort;
            t = D::Next(t, &tc);
            if (D::Cut(tc)) return kAbort;
            if (Key<Fold>(tc) != Key<Fold>(pc)) return kNo;
            break;
        }
        }
    }
}

template <class D> int Match(const char* text, const char* pattern, uint16_t flags) {
    MatchState st{uint8_t(flags & 0xFF), kMatchBudget};
    const int r = (flags & kMatchIgnoreCase) != 0 ? MatchFrom<D, true>(text, pattern, st, 0)
                                                  : MatchFrom<D, false>(text, pattern, st, 0);
    return r == kYes ? 1 : 0;
}

} // namespace

// 1 when the packed text matches the packed pattern, else 0.
int MatchExpr(const char* text, const char* pattern, uint16_t flags) {
    return Match<PackedText>(text, pattern, flags);
}

// 1 when the UTF-8 text matches the UTF-8 pattern, else 0.
int MatchExprUTF8(const char* text, const char* pattern, uint16_t flags) {
    return Match<Utf8Text>(text, pattern, flags);
}

// 1 when each of the length bytes at area equals value, else 0.
int memisrep(const void* area, uint8_t value, uint32_t length) {
    const auto* a = static_cast<const uint8_t*>(area);
    if (length == 0) return 1;
    if (a[0] != value) return 0;
    // Every byte equals its successor exactly when all equal the first.
    return std::memcmp(a, a + 1, length - 1) == 0 ? 1 : 0;
}
