// kono.cpp -- pronounceable words: a 32-bit value shown as a short word of
// lower-case letters (0 is "kono"), and the word read back.
//
// Each hexadecimal digit becomes one letter, chosen from a row of 16
// successors of the letter before it, so consonants and vowels mostly
// alternate. All tables are derived at compile time from three constants:
// the alphabet, the digit of each row position and the successor rows.
#include <array>
#include <string_view>

#include "text/text.h"

namespace {

constexpr std::string_view kLetters = "kapmsfbetdrivlgnocuj";
constexpr int kAlphabet = 20;
constexpr int kRow = 16;
constexpr uint8_t kNone = 0xFF; // not a letter of the alphabet / not in the row

// Digit written by position p of a successor row.
constexpr std::array<uint8_t, kRow> kMap = {0, 15, 1, 14, 2, 4, 8, 12, 3, 5, 6, 7, 10, 9, 11, 13};

// Successors of each letter, in alphabet order, positions 0 to 15.
constexpr std::array<std::string_view, kAlphabet> kLetNext = {
    "oatuirselvcnfkbd", // k
    "lnrtkdmsbpcgvjfi", // a
    "roeailutsncdfkgj", // p
    "aoiepubfntskrdlv", // m
    "tieopuakmcfvdlbs", // s
    "oiaelrutfsvgjmnp", // f
    "oaleriustdjvmnfb", // b
    "nrktslmcgdjpbovf", // e
    "oiaerupskmlvbfgt", // t
    "oieaurmvslpjbtkf", // d
    "oiaetudmkbngpsvf", // r
    "ngsoltkmrdavbeic", // i
    "ieaourjstmbgklpd", // v
    "oiaeutpksdfvmglb", // l
    "iaorelunvmpdfsbt", // g
    "otidaeskgcufvplb", // n
    "nrlmktspgbdvjfci", // o
    "ioeaupflmvdrsckt", // c: the digit 9 after a c is written "c" (see text.h)
    "lrnmtksbpdoiajgc", // u
    "oeualnmtrspbdifc", // j
};

constexpr uint8_t kNegative = 19; // j: a first letter that stands for a negative value

// Alphabet index of every byte, kNone for all others (upper case included:
// the decoder lower-cases first).
constexpr std::array<uint8_t, 256> kIndexOf = [] {
    std::array<uint8_t, 256> t{};
    t.fill(kNone);
    for (int i = 0; i < kAlphabet; ++i) t[uint8_t(kLetters[i])] = uint8_t(i);
    return t;
}();

// Row position of each digit (the inverse of kMap).
constexpr std::array<uint8_t, kRow> kRpos = [] {
    std::array<uint8_t, kRow> t{};
    for (int p = 0; p < kRow; ++p) t[kMap[p]] = uint8_t(p);
    return t;
}();

// Successor rows as alphabet indices.
constexpr std::array<std::array<uint8_t, kRow>, kAlphabet> kNextIdx = [] {
    std::array<std::array<uint8_t, kRow>, kAlphabet> t{};
    for (int l = 0; l < kAlphabet; ++l)
        for (int p = 0; p < kRow; ++p) t[l][p] = kIndexOf[uint8_t(kLetNext[l][p])];
    return t;
}();

// Digit that letter b stands for after letter a, kNone when b is not in a's row.
constexpr std::array<std::array<uint8_t, kAlphabet>, kAlphabet> kDigitAfter = [] {
    std::array<std::array<uint8_t, kAlphabet>, kAlphabet> t{};
    for (auto& row : t) row.fill(kNone);
    for (int l = 0; l < kAlphabet; ++l)
        for (int p = 0; p < kRow; ++p) t[l][kNextIdx[l][p]] = kMap[p];
    return t;
}();

// Digit of each first letter: the letter with index rpos(d) begins a word
// whose leading digit is d; others (o, c, u, j) are kNone.
constexpr std::array<uint8_t, kAlphabet> kFirstDigit = [] {
    std::array<uint8_t, kAlphabet> t{};
    t.fill(kNone);
    for (int p = 0; p < kRow; ++p) t[p] = kMap[p];
    return t;
}();

// The tables must hold what the encoder and decoder rely on: 20 different
// lower-case letters, a map that is a permutation of the digits, and rows of
// 16 different letters of the alphabet each (so every word decodes to one value).
constexpr bool TablesAreSound() {
    if (kLetters.size() != kAlphabet) return false;
    for (int i = 0; i < kAlphabet; ++i)
        if (kLetters[i] < 'a' || kLetters[i] > 'z' || kIndexOf[uint8_t(kLetters[i])] != i) return false;
    std::array<bool, kRow> digitSeen{};
    for (uint8_t d : kMap) {
        if (d >= kRow || digitSeen[d]) return false;
        digitSeen[d] = true;
    }
    for (int l = 0; l < kAlphabet; ++l) {
        if (kLetNext[l].size() != kRow) return false;
        std::array<bool, kAlphabet> seen{};
        for (uint8_t s : kNextIdx[l]) {
            if (s == kNone || seen[s]) return false;
            seen[s] = true;
        }
    }
    return true;
}
static_assert(TablesAreSound(), "every successor row must hold 16 different letters of the alphabet");

} // namespace

// The tables are constants; nothing is left to build.
void InitKonoMap() {}

// Writes the word of value at width bytes into out (2 * width + 1 bytes);
// a width outside 1 to 4 writes the empty word.
void Konoize(int32_t value, char* out, int32_t width) {
    if (width < 1 || width > 4) {
        out[0] = 0;
        return;
    }
    const int bits = 8 * width;
    // Keep the low bits as a signed number of that width.
    if (bits < 32) value = int32_t(uint32_t(value) << (32 - bits)) >> (32 - bits);

    std::array<uint8_t, 8> digits; // least significant first
    int count = 0;
    bool negative = false;
    for (;;) {
        const auto d = uint8_t(value & 15);
        value >>= 4; // arithmetic: a negative value stays negative
        digits[count++] = d;
        if (count >= 4 && value == -1 && d == 15) {
            negative = true;
            break;
        }
        if ((count >= 4 && value == 0) || count == 2 * width) break;
    }

    char* o = out;
    uint8_t prev = negative ? kNegative : kRpos[digits[count - 1]];
    *o++ = kLetters[prev];
    for (int i = count - 2; i >= 0; --i) {
        prev = kNextIdx[prev][kRpos[digits[i]]];
        *o++ = kLetters[prev];
    }
    *o = 0;
}

// Reads a word after optional white space. Returns its value (32-bit, built
// modulo 2^32); *error (may be null) gets null on success or an English
// text; *end (may be null) gets the first byte not consumed.
int32_t Dekonoize(const char* text, const char** end, const char** error) {
    const char* message = nullptr;
    uint32_t value = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    auto isLetter = [](uint8_t b) { return (iso_ctype[b] & (kCtypeUpper | kCtypeLower)) != 0; };

    while (iso_ctype[*p] & kCtypeSpace) ++p;
    if (!isLetter(*p)) {
        message = "invalid first symbol";
    } else {
        uint8_t prev = kIndexOf[iso_lower[*p]];
        if (prev == kNegative) {
            value = UINT32_MAX;
        } else if (prev != kNone && kFirstDigit[prev] != kNone) {
            value = kFirstDigit[prev];
        } else {
            message = "invalid first letter";
        }
        if (!message) {
            ++p;
            for (; isLetter(*p); ++p) {
                const uint8_t next = kIndexOf[iso_lower[*p]];
                const uint8_t digit = next == kNone ? kNone : kDigitAfter[prev][next];
                if (digit == kNone) {
                    message = "invalid letter";
                    break;
                }
                value = value * 16 + digit;
                prev = next;
            }
        }
    }
    if (end) *end = text ? reinterpret_cast<const char*>(p) : nullptr;
    if (error) *error = message;
    return int32_t(value);
}
