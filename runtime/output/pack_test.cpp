// pack_test.cpp -- tests of the packed-text byte forms and their UTF-8 form.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/output.h"
#include "output/packtest.h"

namespace {

// Packs characters with UniPack and checks the bytes, the length UniBytes reports, the way back
// through UniUnpack and the UTF-8 made by UniToUtf8. Packed turns one character into a string for
// these checks: UniPack returns the end of what it wrote, so the length is that pointer less buf,
// at most 3 of the 4 bytes. Tables of chosen rows pin exact bytes, while two loops run over the
// 16-bit range for round trips and for agreement with iconv.
std::string Packed(uint16_t ch) {
    char buf[4];
    return std::string(buf, size_t(UniPack(buf, ch) - buf));
}

// The rows show when a form gives way to a longer one. 0x0A41 halves its high byte to 05, and
// 0x0B41 adds 0x80 for the odd bit, giving 85. 0x1441 would halve to 0A, which already stands for
// a character, so it takes the three-byte form behind 9F.
TEST(Pack, FormsOfCharacters) {
    struct Row {
        int line;
        uint16_t ch;
        const char* bytes; // hexadecimal, blank-separated
    } const rows[] = {
        {__LINE__, 0x41, "41"},           {__LINE__, 0x09, "0C 09"},
        {__LINE__, 0x0A, "0A"},           {__LINE__, 0x0D, "0D"},
        {__LINE__, 0x01, "0C 01"},        {__LINE__, 0x1F, "0C 1F"},
        {__LINE__, 0x7F, "7F"},           {__LINE__, 0x85, "0C 85"},
        {__LINE__, 0x9F, "0C 9F"},        {__LINE__, 0xA0, "A0"},
        {__LINE__, 0xE9, "E9"},           {__LINE__, 0x0100, "0B 01"},
        {__LINE__, 0x0101, "80 01"},      {__LINE__, 0x0A41, "05 41"},
        {__LINE__, 0x0B41, "85 41"},      {__LINE__, 0x3E41, "1F 41"},
        {__LINE__, 0x3F41, "9F 3F 41"},   {__LINE__, 0x1401, "9F 14 01"},
        {__LINE__, 0x1441, "9F 14 41"},   {__LINE__, 0x1641, "9F 16 41"},
        {__LINE__, 0x1841, "9F 18 41"},   {__LINE__, 0x1A41, "9F 1A 41"},
        {__LINE__, 0x1541, "8A 41"},      {__LINE__, 0x3042, "18 42"},
        {__LINE__, 0x4E2D, "9F 4E 2D"},   {__LINE__, 0xFF00, "0B FF"},
        {__LINE__, 0xFFFF, "9F FF FF"},
    };
    for (const Row& r : rows) {
        const std::string got = Packed(r.ch);
        EXPECT_EQ(Hex(got), r.bytes) << "line " << r.line << ": UniPack of 0x" << std::hex << r.ch;
        EXPECT_EQ(UniBytes(r.ch), int(got.size())) << "line " << r.line;
        uint16_t back = 0;
        // The extra Z shows that the reader stops at the end of the form and takes nothing from
        // what follows.
        const std::string text = got + "Z";
        const char* next = UniUnpack(text.c_str(), &back);
        EXPECT_EQ(back, r.ch) << "line " << r.line << ": UniUnpack of " << r.bytes;
        EXPECT_EQ(next - text.c_str(), long(got.size())) << "line " << r.line;
    }
}

TEST(Pack, EveryCharacterRoundTrips) {
    int byLength[4] = {};
    char buf[4] = {};
    // The counter is wider than 16 bits, since a uint16_t would wrap from 0xFFFF to 0 and never
    // end the loop. It starts at 1 because 0 is the terminator.
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        const auto ch = uint16_t(c);
        char* end = UniPack(buf, ch);
        const long n = end - buf;
        ASSERT_EQ(n, UniBytes(ch)) << "character 0x" << std::hex << c;
        ++byLength[n];
        std::string text(buf, size_t(n));
        // A zero byte inside a form would end the text early, so none may occur.
        ASSERT_EQ(text.find('\0'), std::string::npos) << "character 0x" << std::hex << c;
        uint16_t back = 0;
        const char* next = UniUnpack(text.c_str(), &back);
        ASSERT_EQ(back, ch) << "character 0x" << std::hex << c;
        ASSERT_EQ(next, text.c_str() + n) << "character 0x" << std::hex << c;
    }
    // Of the 255 characters below 0x100, 61 controls take a prefix, leaving 194. Two bytes serve
    // those 61, the 255 characters with a zero low byte, and 58 high bytes times 255 low bytes: 61
    // + 255 + 14790 = 15106.
    EXPECT_EQ(byLength[1], 194);
    EXPECT_EQ(byLength[2], 15106);
    EXPECT_EQ(byLength[3], 50235);
}

// A sequence cut by the terminator reads as the end and never steps past it.
TEST(Pack, CutSequencesStopOnTheTerminator) {
    struct Row {
        int line;
        const char* bytes;
        long stop; // offset of the result
    } const rows[] = {
        {__LINE__, "", 0},
        {__LINE__, "\x80", 1},
        {__LINE__, "\x0B", 1},
        {__LINE__, "\x0C", 1},
        {__LINE__, "\x9F", 1},
        {__LINE__, "\x9F\x41", 2},
    };
    for (const Row& r : rows) {
        // Preset to a value other than 0, so the test proves that UniUnpack stores the 0 itself.
        uint16_t ch = 0xFFFF;
        const char* next = UniUnpack(r.bytes, &ch);
        EXPECT_EQ(ch, 0) << "line " << r.line;
        EXPECT_EQ(next - r.bytes, r.stop) << "line " << r.line;
        EXPECT_EQ(*next, 0) << "line " << r.line;
    }
}

TEST(Pack, Utf8Cases) {
    struct Row {
        int line;
        uint16_t ch;
        const char* utf8;
    } const rows[] = {
        {__LINE__, 0x7F, "7F"},     {__LINE__, 0x09, "09"},       {__LINE__, 0xE9, "C3 A9"},
        {__LINE__, 0x7FF, "DF BF"}, {__LINE__, 0x3042, "E3 81 82"}, {__LINE__, 0xD800, "ED A0 80"},
        {__LINE__, 0xFFFF, "EF BF BF"},
    };
    for (const Row& r : rows) {
        const std::string packed = Packed(r.ch);
        // One character needs at most three UTF-8 bytes and the terminator; the returned length
        // leaves the terminator out.
        char out[16];
        const size_t n = UniToUtf8(packed.c_str(), out);
        EXPECT_EQ(Hex(std::string(out, n)), r.utf8) << "line " << r.line;
        EXPECT_EQ(out[n], 0) << "line " << r.line;
    }
}

// The UTF-8 form of every character outside the surrogates, checked against
// the system's own converter.
TEST(Pack, Utf8AgreesWithIconv) {
    std::string packed;
    std::vector<uint16_t> wide;
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        // Surrogates have no valid UTF-8 form, so the converter cannot serve as the reference for
        // them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        packed += Packed(uint16_t(c));
        wide.push_back(uint16_t(c));
    }
    // Each character has at least one packed byte and at most three UTF-8 bytes, so three times
    // the packed size is enough, plus one for the terminator.
    std::string ours(3 * packed.size() + 1, '\0');
    ours.resize(UniToUtf8(packed.c_str(), ours.data()));

    iconv_t cd = iconv_open("UTF-8", "UCS-2LE");
    ASSERT_NE(cd, iconv_t(-1));
    std::string theirs(4 * wide.size(), '\0');
    char* in = reinterpret_cast<char*>(wide.data());
    size_t inLeft = wide.size() * 2;
    char* out = theirs.data();
    size_t outLeft = theirs.size();
    ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), size_t(-1));
    iconv_close(cd);
    // iconv lowers outLeft by what it writes, so the difference is the length of its result.
    theirs.resize(theirs.size() - outLeft);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
}

} // namespace
