// kono_test.cpp -- tests of the pronounceable words: known words, errors and
// their end positions, bytes outside ASCII, and round trips over whole ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

std::string Word(int32_t value, int32_t width) {
    char out[16];
    memset(out, '#', sizeof out);
    Konoize(value, out, width);
    EXPECT_EQ(out[2 * 4 + 1], '#') << "wrote past 9 bytes";
    return out;
}

struct Decoded {
    int32_t value;
    ptrdiff_t end; // offset of the end pointer in the text
    std::string error; // "" for success
};

Decoded Decode(const char* text) {
    const char* end = nullptr;
    const char* error = "unset";
    const int32_t value = Dekonoize(text, &end, &error);
    return {value, end - text, error ? error : ""};
}

TEST(Kono, KnownWords) {
    struct Row {
        int line;
        int32_t value;
        int32_t width;
        const char* word;
    } const rows[] = {
        {__LINE__, 0, 4, "kono"},
        {__LINE__, 1, 4, "koni"},
        {__LINE__, 0x1234, 4, "piru"},
        {__LINE__, 0x10000, 4, "prono"},
        {__LINE__, 0x12345678, 4, "pirudpdm"},
        {__LINE__, 0x7FFFFFFF, 4, "igantiga"},
        {__LINE__, INT32_MIN, 4, "bononono"},
        {__LINE__, -1, 4, "jeri"},
        {__LINE__, -2, 4, "jere"},
        {__LINE__, -16, 4, "jero"},
        {__LINE__, 0xF000, 4, "alon"},
        {__LINE__, 0x1234, 2, "piru"},
        {__LINE__, 0x51234, 2, "piru"}, // only the low 16 bits count
        {__LINE__, 0xABCD, 2, "vptt"},
        {__LINE__, 0xFFFF, 2, "jeri"},
        {__LINE__, 0x8000, 2, "bono"},
        {__LINE__, -1, 3, "jeri"},
        {__LINE__, 0x00FFFF41, 3, "jela"},
        {__LINE__, 0x123456, 3, "pirudp"},
        {__LINE__, 0x800000, 3, "bonono"},
        {__LINE__, 255, 1, "an"},
        {__LINE__, 0, 1, "ko"},
        // The digit 9 after a "c" is written "c".
        {__LINE__, 0x690, 4, "kcci"},
        // Widths outside 1 to 4 write the empty word and nothing else.
        {__LINE__, 0x1234, 0, ""},
        {__LINE__, 0x1234, 5, ""},
        {__LINE__, 0x1234, -1, ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Word(r.value, r.width), r.word) << "line " << r.line;
        if (r.width == 4) {
            EXPECT_EQ(Decode(r.word).value, r.value) << "line " << r.line;
        }
    }
}

TEST(Kono, DecodeResultsErrorsAndEnds) {
    struct Row {
        int line;
        const char* text;
        Decoded want;
    } const rows[] = {
        {__LINE__, "pirudpdm", {0x12345678, 8, ""}},
        {__LINE__, "jero", {-16, 4, ""}},
        {__LINE__, "  PIRU,", {0x1234, 6, ""}},
        {__LINE__, "\t\x89PiRu\xA0z", {0x1234, 6, ""}}, // Latin-1 blank before, no-break space after
        {__LINE__, "kcci", {0x690, 4, ""}},
        {__LINE__, "an", {0xFF, 2, ""}}, // a width-1 word: the low 8 bits
        // Longer than 8 letters: the value is kept modulo 2^32.
        {__LINE__, "pirudpdma", {0x23456780, 9, ""}},
        {__LINE__, "", {0, 0, "invalid first symbol"}},
        {__LINE__, "   ", {0, 3, "invalid first symbol"}},
        {__LINE__, "1abc", {0, 0, "invalid first symbol"}},
        {__LINE__, "oki", {0, 0, "invalid first letter"}},
        {__LINE__, " Cat", {0, 1, "invalid first letter"}},
        {__LINE__, "u", {0, 0, "invalid first letter"}},
        {__LINE__, "xy", {0, 0, "invalid first letter"}},
        {__LINE__, "\xE9t\xE9", {0, 0, "invalid first letter"}},
        {__LINE__, "kx", {0, 1, "invalid letter"}},
        {__LINE__, "konoq", {0, 4, "invalid letter"}},
        {__LINE__, "pirz", {0x123, 3, "invalid letter"}},
        {__LINE__, "ko\xC9", {0, 2, "invalid letter"}},
        // After a "c", only "c" stands for the digit 9.
        {__LINE__, "kcbi", {6, 2, "invalid letter"}},
        {__LINE__, "kcgi", {6, 2, "invalid letter"}},
        {__LINE__, "kcni", {6, 2, "invalid letter"}},
        {__LINE__, "kcji", {6, 2, "invalid letter"}},
    };
    for (const Row& r : rows) {
        const Decoded got = Decode(r.text);
        EXPECT_EQ(got.value, r.want.value) << "line " << r.line;
        EXPECT_EQ(got.end, r.want.end) << "line " << r.line;
        EXPECT_EQ(got.error, r.want.error) << "line " << r.line;
    }
    // Both out-places may be null.
    EXPECT_EQ(Dekonoize("koni", nullptr, nullptr), 1);
}

// Every byte above 0x7F, alone and after a first letter, in a block of exactly
// its size (the sanitizer build catches a read past it): Latin-1 letters are
// letters outside the alphabet, the rest are symbols that end the word.
TEST(Kono, BytesAboveAsciiStayInsideTheText) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        const bool letter = b >= 0xC0 && b != 0xD7 && b != 0xF7;
        const bool blank = b >= 0x89 && b <= 0x8D;
        std::vector<char> alone = {char(b), 0};
        const Decoded first = Decode(alone.data());
        EXPECT_EQ(first.error, letter ? "invalid first letter" : "invalid first symbol") << "byte " << b;
        EXPECT_EQ(first.end, blank ? 1 : 0) << "byte " << b;

        std::vector<char> after = {'k', 'o', 'n', 'o', char(b), 0};
        const Decoded second = Decode(after.data());
        EXPECT_EQ(second.error, letter ? "invalid letter" : "") << "byte " << b;
        EXPECT_EQ(second.end, 4) << "byte " << b;
        EXPECT_EQ(second.value, 0) << "byte " << b;
    }
}

// Encodes value at width, checks the word's form and decodes it again.
::testing::AssertionResult RoundTrip(int32_t value, int32_t width) {
    const std::string word = Word(value, width);
    auto fail = [&] { return ::testing::AssertionFailure() << value << " at width " << width << ": \"" << word << "\" "; };
    const size_t longest = size_t(2 * width);
    if (word.size() < (width == 1 ? 2 : 4) || word.size() > longest) return fail() << "has the wrong length";
    for (char c : word)
        if (c < 'a' || c > 'z') return fail() << "is not lower-case letters";
    const Decoded got = Decode(word.c_str());
    if (got.error != "" || got.end != ptrdiff_t(word.size())) return fail() << "decodes with \"" << got.error << "\"";
    const uint32_t mask = width == 4 ? UINT32_MAX : (1u << (8 * width)) - 1;
    if ((uint32_t(got.value) & mask) != (uint32_t(value) & mask)) return fail() << "decodes to " << got.value;
    return ::testing::AssertionSuccess();
}

TEST(Kono, RoundTripEveryNarrowValue) {
    for (int32_t v = 0; v <= 0xFF; ++v) ASSERT_TRUE(RoundTrip(v, 1));
    for (int32_t v = 0; v <= 0xFFFF; ++v) ASSERT_TRUE(RoundTrip(v, 2));
    ASSERT_TRUE(RoundTrip(-1, 1));
    ASSERT_TRUE(RoundTrip(0x7FFF8000, 2)); // higher bits are ignored
}

TEST(Kono, RoundTripWideValues) {
    std::vector<uint32_t> values = {0, 1, UINT32_MAX, UINT32_MAX - 1, 0x7FFFFFFF, 0x80000000, 0x80000001};
    for (int shift = 0; shift < 32; shift += 4) {
        const uint32_t p = uint32_t(1) << shift;
        for (uint32_t v : {p - 1, p, p + 1}) values.insert(values.end(), {v, uint32_t(0) - v, ~v});
    }
    for (uint32_t v : values) {
        ASSERT_TRUE(RoundTrip(int32_t(v), 4));
        ASSERT_TRUE(RoundTrip(int32_t(v), 3));
    }
    std::mt19937 rng(20090629);
    for (int i = 0; i < 3000000; ++i) ASSERT_TRUE(RoundTrip(int32_t(rng()), 4));
}

} // namespace
