// match_test.cpp -- tests of the wildcard matchers and memisrep.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "output/output.h"
#include "output/packtest.h"
#include "text/text.h"

namespace {

constexpr uint16_t kCase = kMatchIgnoreCase;

// Cases in plain ASCII, which is the same text in packed form and in UTF-8:
// each row runs through both matchers.
struct Row {
    int line;
    const char* text;
    const char* pattern;
    uint16_t flags;
    int expected;
};
const Row kAsciiRows[] = {
    {__LINE__, "de.i18n", "*.i18n", kCase, 1},
    {__LINE__, "DE.I18N", "*.i18n", kCase, 1},
    {__LINE__, "de.i18n.old", "*.i18n", kCase, 0},
    {__LINE__, "DE.I18N", "*.i18n", 0, 0},
    {__LINE__, "a.b.i18n", "*.i18n", 0, 1},       // the second "." is the one
    {__LINE__, ".i18n", "*.i18n", 0, 1},
    {__LINE__, "", "", 0, 1},
    {__LINE__, "a", "", 0, 0},
    {__LINE__, "", "*", 0, 1},
    {__LINE__, "anything", "*", 0, 1},
    {__LINE__, "", "?", 0, 0},
    {__LINE__, "x", "?", 0, 1},
    {__LINE__, "xy", "?", 0, 0},
    {__LINE__, "ab", "a*?", 0, 1},
    {__LINE__, "abc", "a*?", 0, 1},
    {__LINE__, "a", "a*?", 0, 0},
    {__LINE__, "abc", "a*?c", 0, 1},
    {__LINE__, "ac", "a*?c", 0, 0},
    {__LINE__, "abc", "a?*c", 0, 1},
    {__LINE__, "abcd", "a**??*d", 0, 1},
    {__LINE__, "abd", "a*??*d", 0, 0},
    {__LINE__, "xxaxxb", "*a*b", 0, 1},
    {__LINE__, "ab", "*a*b", 0, 1},
    {__LINE__, "ba", "*a*b", 0, 0},
    {__LINE__, "aab", "*ab", 0, 1},          // the trial at the first "a" fails, the second succeeds
    {__LINE__, "abcabd", "*ab?", 0, 1},
    {__LINE__, "abcabd", "*abc", 0, 0},
    {__LINE__, "mississippi", "*s*ip*i", 0, 1},
    {__LINE__, "mississippi", "*s*ip*x", 0, 0},
    {__LINE__, "[abc]", "[abc]", 0, 1},      // no character sets: "[" is a literal
    {__LINE__, "a", "[abc]", 0, 0},
    {__LINE__, "a\\b", "a\\b", 0, 1},        // no escape character
    {__LINE__, "ABC", "abc", kCase, 1},
    {__LINE__, "abc", "ABC", kCase, 1},
    {__LINE__, "[ABC:17] Disk full", "[???:*", ']', 1},
    {__LINE__, "[AB:17]", "[???:*", ']', 0},
    {__LINE__, "[ABCD:1]", "[???:*", ']', 0},
    {__LINE__, "[ABC]", "[???*", ']', 1},
    {__LINE__, "[AB]", "[???*", ']', 0},      // "?" does not take the terminator
    {__LINE__, "a]b]", "a]b", ']', 1},        // a literal may match the terminator
    {__LINE__, "a]b]", "a*b", ']', 0},        // "*" does not reach past it
    {__LINE__, "ab]cd", "ab", ']', 1},        // the rest is never looked at
    {__LINE__, "ab]cd", "a*", ']', 1},
    {__LINE__, "ab]cd", "a*d", ']', 0},
    {__LINE__, "ab", "ab", ']', 1},           // no terminator: the NUL ends the text
    {__LINE__, "ab", "a*", ']', 1},
    {__LINE__, "abab", "*b", ']', 1},
    {__LINE__, "a]", "*]", ']', 0},           // the literal after "*" is looked for before the end
    {__LINE__, "A]", "a]", ']' | kCase, 1},
    // A "*" that meets the terminator leaves the enclosing "*" free to go on:
    // here the second trial lets the literal "A" match the terminator "a".
    {__LINE__, "AAax", "*AA*x", 'a' | kCase, 1},
    {__LINE__, "AAax", "*AA*x", 'a', 0},
};

TEST(MatchExpr, AsciiCasesInBothEncodings) {
    for (const Row& r : kAsciiRows) {
        EXPECT_EQ(MatchExpr(r.text, r.pattern, r.flags), r.expected)
            << "line " << r.line << ": MatchExpr(\"" << r.text << "\", \"" << r.pattern << "\", " << r.flags << ")";
        EXPECT_EQ(MatchExprUTF8(r.text, r.pattern, r.flags), r.expected)
            << "line " << r.line << ": MatchExprUTF8(\"" << r.text << "\", \"" << r.pattern << "\", " << r.flags
            << ")";
    }
}

TEST(MatchExpr, CharactersNotBytes) {
    struct Wide {
        int line;
        std::u16string text, pattern;
        uint16_t flags;
        int expected;
    } const rows[] = {
        {__LINE__, u"caf\u00E9", u"caf?", 0, 1},
        {__LINE__, u"\u4E2D\u6587", u"??", 0, 1},        // three bytes each, one "?" each
        {__LINE__, u"\u4E2D\u6587", u"???", 0, 0},
        {__LINE__, u"x\u4E2Dy", u"*\u4E2D*", 0, 1},
        {__LINE__, u"\u00E9T\u00C9", u"\u00C9t\u00E9", kCase, 1},
        {__LINE__, u"\u00E9T\u00C9", u"\u00C9t\u00E9", 0, 0},
        {__LINE__, u"\u0430\u0431.I18N", u"*\u0410\u0411.i18n", kCase, 1},
        {__LINE__, u"\u0430\u0431.I18N", u"*\u0410\u0411.i18n", 0, 0},
        {__LINE__, u"\u0430\u0431.I18N", u"\u0410*.i18n", kCase, 1},
        {__LINE__, u"\u0101\u0141", u"\u0100*", kCase, 1},
        {__LINE__, u"\t\x85", u"??", 0, 1},              // escaped forms are one character
        {__LINE__, u"\u0141", u"A", 0, 0},               // 80 41 is not "A"
    };
    for (const Wide& r : rows) {
        const std::string text = Packed(r.text), pattern = Packed(r.pattern);
        EXPECT_EQ(MatchExpr(text.c_str(), pattern.c_str(), r.flags), r.expected) << "line " << r.line;
    }
    struct Utf {
        int line;
        const char* text;
        const char* pattern;
        uint16_t flags;
        int expected;
    } const utf[] = {
        {__LINE__, "caf\xC3\xA9", "caf?", 0, 1},
        {__LINE__, "\xE4\xB8\xAD\xE6\x96\x87", "??", 0, 1},
        {__LINE__, "\xC3\xA9t\xC3\x89", "\xC3\x89T\xC3\xA9", kCase, 1},
        {__LINE__, "x\xE4\xB8\xADy", "*\xE4\xB8\xAD?", 0, 1},
        {__LINE__, "\xC3", "?", 0, 1},  // a cut sequence is "_", a character
        {__LINE__, "\xC3", "_", 0, 1},
        // An overlong zero is a character 0, not the end of the text or pattern.
        {__LINE__, "a\xC0\x80" "b", "a\xC0\x80" "b", 0, 1},
        {__LINE__, "a\xC0\x80" "b", "a\xE0\x80\x80?", 0, 1},
        {__LINE__, "a\xC0\x80" "b", "*\xC0\x80" "c", 0, 0},
        {__LINE__, "a\xC0\x80" "b", "*\xC0\x80" "b", 0, 1},
        {__LINE__, "a\xC0\x80" "b", "a?b", 0, 0}, // "?" does not take the (zero) terminator
    };
    for (const Utf& r : utf)
        EXPECT_EQ(MatchExprUTF8(r.text, r.pattern, r.flags), r.expected) << "line " << r.line;
}

TEST(MatchExpr, CutCharactersEndTheText) {
    // A lead byte before the terminator ends the packed text; nothing past it is read.
    EXPECT_EQ(MatchExpr("a\x80", "a?", 0), 0);
    EXPECT_EQ(MatchExpr("a\x80", "a*", 0), 1);
    EXPECT_EQ(MatchExpr("a\x80", "a*b", 0), 0);
    EXPECT_EQ(MatchExpr("a\x80", "ab", 0), 0);
    EXPECT_EQ(MatchExpr("ab", "ab\x80", 0), 1);  // and ends the pattern
    EXPECT_EQ(MatchExpr("ab", "a*\x80", 0), 1);
}

// A text of up to maxLen bytes drawn from alphabet.
std::string RandomText(std::mt19937& rng, const char* alphabet, size_t maxLen) {
    std::string s(rng() % (maxLen + 1), ' ');
    const size_t n = strlen(alphabet);
    for (char& c : s) c = alphabet[rng() % n];
    return s;
}

// The matcher answers exactly as the C library's fnmatch on "*" and "?" patterns.
TEST(MatchExpr, AgreesWithFnmatch) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 50000; ++i) {
        const std::string text = RandomText(rng, "abAB", 10);
        const std::string pattern = RandomText(rng, "ab*?*A", 8);
        const bool fold = i % 2;
        const int want = fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE | (fold ? FNM_CASEFOLD : 0)) == 0;
        const uint16_t flags = fold ? kCase : 0;
        ASSERT_EQ(MatchExpr(text.c_str(), pattern.c_str(), flags), want)
            << "text \"" << text << "\", pattern \"" << pattern << "\", flags " << flags;
        ASSERT_EQ(MatchExprUTF8(text.c_str(), pattern.c_str(), flags), want)
            << "text \"" << text << "\", pattern \"" << pattern << "\", flags " << flags;
    }
}

// The plain recursive search, one byte per character, without the early stop
// at the end of the text: the reference for texts with a terminator.
int Reference(const char* t, const char* p, uint8_t term) {
    for (;; ++p) {
        switch (*p) {
        case 0:
            return *t == term || *t == 0;
        case '?':
            if (*t == 0 || *t == term) return 0;
            ++t;
            break;
        case '*': {
            while (*p == '*' || *p == '?') {
                if (*p == '?') {
                    if (*t == 0 || *t == term) return 0;
                    ++t;
                }
                ++p;
            }
            if (*p == 0) return 1;
            for (;; ++t) {
                if (*t == 0 || *t == term) return 0;
                if (*t == *p && Reference(t, p, term)) return 1;
            }
        }
        default:
            if (*t == 0 || *t != *p) return 0;
            ++t;
        }
    }
}

TEST(MatchExpr, AgreesWithPlainSearchUnderATerminator) {
    std::mt19937 rng(777);
    for (int i = 0; i < 50000; ++i) {
        const std::string text = RandomText(rng, "ab]", 10);
        const std::string pattern = RandomText(rng, "ab]*?*", 8);
        const int want = Reference(text.c_str(), pattern.c_str(), ']');
        ASSERT_EQ(MatchExpr(text.c_str(), pattern.c_str(), ']'), want)
            << "text \"" << text << "\", pattern \"" << pattern << "\"";
        ASSERT_EQ(MatchExprUTF8(text.c_str(), pattern.c_str(), ']'), want)
            << "text \"" << text << "\", pattern \"" << pattern << "\"";
    }
}

// Patterns that would take exponential time or unbounded depth finish, and
// answer 0 only where the work limits are reached.
TEST(MatchExpr, HostilePatternsAreBounded) {
    const std::string as(4000, 'a');
    struct Hostile {
        int line;
        std::string text, pattern;
        uint16_t flags;
        int expected;
    } const rows[] = {
        {__LINE__, as, "*a*a*a*a*a*a*a*a*b", 0, 0},
        {__LINE__, as, "*a*a*a*a*a*a*a*a*a", 0, 1},
        {__LINE__, as + "b", "*a*a*a*a*a*a*a*a*b", kCase, 1},
        {__LINE__, as + "]", "*a*a*a*a*a*a*a*a*b", ']', 0}, // stopped by the budget
        {__LINE__, as + "]", "*a*a*a*a*a*a*a*a*a", ']', 1},
        {__LINE__, as, std::string(3000, '*') + "b", 0, 0},
    };
    for (const Hostile& r : rows) {
        EXPECT_EQ(MatchExpr(r.text.c_str(), r.pattern.c_str(), r.flags), r.expected) << "line " << r.line;
        EXPECT_EQ(MatchExprUTF8(r.text.c_str(), r.pattern.c_str(), r.flags), r.expected) << "line " << r.line;
    }

    // Nested "*" runs: up to the depth limit they match, beyond it the answer is 0.
    std::string deepText(kMatchMaxDepth + 100, 'a'), deep;
    for (uint32_t i = 0; i < kMatchMaxDepth; ++i) deep += "*a";
    EXPECT_EQ(MatchExpr(deepText.c_str(), deep.c_str(), 0), 1);
    for (int i = 0; i < 100; ++i) deep += "*a";
    EXPECT_EQ(MatchExpr(deepText.c_str(), deep.c_str(), 0), 0);
    EXPECT_EQ(MatchExprUTF8(deepText.c_str(), deep.c_str(), 0), 0);
}

// The scan for a literal after "*" relies on this: under ignore-case only
// ASCII letters reach an ASCII character.
TEST(MatchExpr, NoCharacterAbove7FFoldsIntoAscii) {
    for (uint32_t c = 0x80; c <= 0xFFFF; ++c) ASSERT_GE(UniUpper(uint16_t(c)), 0x80) << "0x" << std::hex << c;
    EXPECT_EQ(MatchExpr(Packed(u"x\u0131").c_str(), "*I", kCase), 0);
    EXPECT_EQ(MatchExpr(Packed(u"x\u017F").c_str(), "*S", kCase), 0);
    // A malformed escape or an overlong UTF-8 form still decodes to its character.
    EXPECT_EQ(MatchExpr("x\x0C" "A", "*a", kCase), 1);
    EXPECT_EQ(MatchExprUTF8("x\xC1\x81", "*a", kCase), 1);
}

TEST(Memisrep, Table) {
    const uint8_t zeros[] = {0, 0, 0, 0, 0, 1};
    const uint8_t sevens[] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    struct MemRow {
        int line;
        const uint8_t* area;
        uint8_t value;
        uint32_t length;
        int expected;
    } const rows[] = {
        {__LINE__, zeros, 0, 0, 1}, {__LINE__, zeros, 9, 0, 1},  {__LINE__, zeros, 0, 5, 1},
        {__LINE__, zeros, 0, 6, 0}, {__LINE__, zeros, 1, 1, 0},  {__LINE__, sevens, 7, 9, 1},
        {__LINE__, sevens, 7, 1, 1}, {__LINE__, sevens, 0, 9, 0}, {__LINE__, zeros + 5, 1, 1, 1},
    };
    for (const MemRow& r : rows)
        EXPECT_EQ(memisrep(r.area, r.value, r.length), r.expected)
            << "line " << r.line << ": value " << int(r.value) << ", length " << r.length;
}

} // namespace
