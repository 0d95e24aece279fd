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

// Decoders; the caller has checked that p is not on a zero byte.
struct PackedText {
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
    bool fold;       // compare through UniUpper
    uint32_t budget; // steps left before the search gives up
};

inline uint16_t Fold(const MatchState& st, uint16_t c) {
    if (!st.fold) return c;
    if (c < 0x80) return uint16_t(unsigned(c) - 'a' < 26u ? c - 0x20 : c);
    return UniUpper(c);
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
    if (c == 0) return kAbort; // a character cut by the NUL
    if (c == st.term) return kNo;
    *t = next;
    return kYes;
}

template <class D> int MatchFrom(const char* t, const char* p, MatchState& st, uint32_t depth);

// Matches a "*" run (with any "?" in it) at p against the text at t.
template <class D> int MatchStar(const char* t, const char* p, MatchState& st, uint32_t depth) {
    // "*?" is "?*": every "?" of the run consumes its character first.
    for (;; ++p) {
        if (*p == '*') continue;
        if (*p != '?') break;
        if (int r = AnyChar<D>(st, &t); r != kYes) return r;
    }
    if (*p == 0) return kYes;
    uint16_t lit;
    const char* afterLit = D::Next(p, &lit);
    if (lit == 0) return kYes; // a lead byte cut by the NUL ends the pattern
    lit = Fold(st, lit);
    if (depth >= kMatchMaxDepth) return kAbort;

    for (;;) {
        // Find the next occurrence of the literal before the end of the text.
        uint16_t c;
        const char* next;
        for (;;) {
            if (AtEnd(st, t)) return EndResult(t);
            if (!Spend(st)) return kAbort;
            next = D::Next(t, &c);
            if (c == 0) return kAbort;
            if (Fold(st, c) == lit) break;
            t = next;
        }
        if (int r = MatchFrom<D>(next, afterLit, st, depth + 1); r != kNo) return r;
        t = next;
    }
}

template <class D> int MatchFrom(const char* t, const char* p, MatchState& st, uint32_t depth) {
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
            return MatchStar<D>(t, p, st, depth);
        default: {
            // A literal may match the terminator character itself.
            uint16_t pc, tc;
            p = D::Next(p, &pc);
            if (pc == 0) break; // a lead byte cut by the NUL: p now rests on it
            if (*t == 0) return kAbort;
            t = D::Next(t, &tc);
            if (tc == 0) return kAbort;
            if (Fold(st, tc) != Fold(st, pc)) return kNo;
            break;
        }
        }
    }
}

template <class D> int Match(const char* text, const char* pattern, uint16_t flags) {
    MatchState st{uint8_t(flags & 0xFF), (flags & kMatchIgnoreCase) != 0, kMatchBudget};
    return MatchFrom<D>(text, pattern, st, 0) == kYes ? 1 : 0;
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
