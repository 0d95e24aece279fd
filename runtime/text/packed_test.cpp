// packed_test.cpp -- tests of the packed-string operations: case mapping,
// walking, comparisons, wide conversions, UTF-8 decoding and the encoding tests.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "heap/heap.h"
#include "output/packtest.h"
#include "output/output.h"
#include "text/text.h"

namespace {

// UniLower has no table of its own outside block 0: it searches the 256 uppercase entries of c's
// own block for one that maps to c. The rows therefore include a letter whose lowercase lies
// elsewhere: U+0178 is the uppercase of U+00FF, but the search covers only 0x0100-0x01FF, so
// UniLower gives U+0178 back.
TEST(UniCase, UpperAndLower) {
    struct Row {
        // Holds __LINE__, so that a failure inside the shared loop names the row that caused it.
        int line;
        uint16_t c, upper, lower;
    } const rows[] = {
        {__LINE__, 'a', 'A', 'a'},          {__LINE__, 'A', 'A', 'a'},
        {__LINE__, 0x00E9, 0x00C9, 0x00E9}, {__LINE__, 0x00C9, 0x00C9, 0x00E9},
        {__LINE__, 0x00FF, 0x0178, 0x00FF}, {__LINE__, 0x03C2, 0x03A3, 0x03C2},
        {__LINE__, 0x00DF, 0x00DF, 0x00DF}, {__LINE__, 0x0131, 0x0131, 0x0131},
        {__LINE__, 0x0600, 0x0600, 0x0600}, {__LINE__, 0x0100, 0x0100, 0x0101},
        {__LINE__, 0x0101, 0x0100, 0x0101}, {__LINE__, 0x0410, 0x0410, 0x0430},
        {__LINE__, 0x01FE, 0x01FE, 0x01FF}, {__LINE__, 0x1F08, 0x1F08, 0x1F00},
        {__LINE__, 0x03A3, 0x03A3, 0x03C2}, // the first of its two lowercase forms
        {__LINE__, 0x01C5, 0x01C5, 0x01C5}, {__LINE__, 0x0178, 0x0178, 0x0178}, // lowercase in another block
        {__LINE__, 0x01C4, 0x01C4, 0x01C6}, {__LINE__, 0xFF21, 0xFF21, 0xFF41},
        {__LINE__, 0x1FBA, 0x1FBA, 0x1F70}, {__LINE__, 0x0401, 0x0401, 0x0451},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(UniUpper(r.c), r.upper) << "line " << r.line << ": UniUpper(0x" << std::hex << r.c << ")";
        EXPECT_EQ(UniLower(r.c), r.lower) << "line " << r.line << ": UniLower(0x" << std::hex << r.c << ")";
    }
    // Every lowercase maps back: the lowercase of c, if not c, has c as uppercase.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        // The loop counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and
        // never end; the cast loses nothing in this range.
        const uint16_t lower = UniLower(uint16_t(c));
        // Characters that UniLower returns unchanged are left out, since they need not be their
        // own uppercase: 'a' stays 'a' here, but its uppercase is 'A'.
        if (lower != c) {
            ASSERT_EQ(UniUpper(lower), c) << "character 0x" << std::hex << c;
        }
    }
}

// Two plain bytes, one three-byte character, one two-byte character.
const std::string kMixed = Packed(u"ab\u4E2D\u0101");

// Length and skip must agree on what one character is: skipping exactly the counted number of
// characters has to land on the terminator, also where the last character is cut short.
TEST(UniPacked, LengthAndSkip) {
    struct Row {
        int line;
        std::string text;
        uint32_t length;
    } const rows[] = {
        {__LINE__, "", 0},
        {__LINE__, Packed(u"ab\u4E2D"), 3},
        {__LINE__, kMixed, 4},
        {__LINE__, "\x80", 1},        // a lead byte cut by the terminator
        {__LINE__, "a\x9F\x41", 2},   // a long form cut by the terminator
        {__LINE__, Packed(u"\t\n"), 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(UniPackedLength(r.text.c_str()), r.length) << "line " << r.line << ": " << Hex(r.text);
        const char* end = r.text.c_str() + r.text.size();
        EXPECT_EQ(UniPackedSkip(r.text.c_str(), r.length), end) << "line " << r.line;
        // Asking for five characters too many must not move past the terminator.
        EXPECT_EQ(UniPackedSkip(r.text.c_str(), r.length + 5), end) << "line " << r.line;
    }
    const char* s = kMixed.c_str();
    EXPECT_EQ(UniPackedSkip(s, 0), s);
    EXPECT_EQ(UniPackedSkip(s, 2) - s, 2);
    // 'a' and 'b' take one byte each and U+4E2D three, so three characters end at offset 5.
    EXPECT_EQ(UniPackedSkip(s, 3) - s, 5);
}

// UniPackedSkipBack cannot step backwards through packed text, so it keeps one position n
// characters ahead of another and moves both until the leading one reaches end. For end 7 and n 2
// the leader goes 2, 5, 7 while the follower goes 0, 1, 2, and the answer is 2. With n 4 or 9 the
// leader is at end from the start, which gives s.
TEST(UniPacked, SkipBack) {
    const char* s = kMixed.c_str(); // offsets of the characters: 0, 1, 2, 5; end 7
    const char* end = s + kMixed.size();
    struct Row {
        int line;
        const char* end;
        uint32_t n;
        long expected;
    } const rows[] = {
        {__LINE__, end, 1, 5}, {__LINE__, end, 2, 2}, {__LINE__, end, 3, 1},
        {__LINE__, end, 4, 0}, {__LINE__, end, 9, 0}, {__LINE__, s + 5, 1, 2},
        {__LINE__, s + 2, 1, 1}, {__LINE__, end, 0, 7},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UniPackedSkipBack(s, r.end, r.n) - s, r.expected)
            << "line " << r.line << ": end " << (r.end - s) << ", n " << r.n;
}

// Each pair goes through the terminated and the range form, with and without case folding. Folding
// can reverse an order, not just make texts equal, so cmp and icmp are separate columns.
TEST(UniPacked, Comparisons) {
    struct Row {
        int line;
        std::u16string a, b;
        int cmp, icmp;
    } const rows[] = {
        {__LINE__, u"ab", u"ab", 0, 0},
        {__LINE__, u"ab", u"abc", -1, -1},
        {__LINE__, u"abc", u"ab", 1, 1},
        {__LINE__, u"", u"", 0, 0},
        {__LINE__, u"", u"a", -1, -1},
        {__LINE__, u"abc", u"ABC", 1, 0},
        {__LINE__, u"\u00FF", u"\u0100", -1, 1}, // U+0178 > U+0100 once folded
        {__LINE__, u"\u0100", u"\u00FF", 1, -1},
        {__LINE__, u"\uFFFF", u"\u0100", 1, 1},  // unsigned 16-bit order
        {__LINE__, u"\u0430b", u"\u0410B", 1, 0},
    };
    for (const Row& r : rows) {
        const std::string a = Packed(r.a), b = Packed(r.b);
        EXPECT_EQ(UniPackedCmp(a.c_str(), b.c_str()), r.cmp) << "line " << r.line;
        EXPECT_EQ(UniPackedICmp(a.c_str(), b.c_str()), r.icmp) << "line " << r.line;
        // The sizes leave out the terminator, so a range ends by using up its bytes and not by
        // decoding a 0. For "ab" against "abc" the loop stops after two equal pairs, and the byte
        // left over in b gives -1.
        EXPECT_EQ(UniPackedCmpLen(a.c_str(), uint32_t(a.size()), b.c_str(), uint32_t(b.size())), r.cmp)
            << "line " << r.line << ": as ranges";
        EXPECT_EQ(UniPackedICmpLen(a.c_str(), uint32_t(a.size()), b.c_str(), uint32_t(b.size())), r.icmp)
            << "line " << r.line << ": as ranges";
    }
}

// Lengths count bytes, not characters, and may end a range before the string does: "abc" and "abd"
// are equal over 2 bytes. A length of 0 skips decoding altogether, and the result then depends
// only on which side has bytes left.
TEST(UniPacked, RangeComparisons) {
    struct Row {
        int line;
        std::string a;
        uint32_t alen;
        std::string b;
        uint32_t blen;
        int cmp;
    } const rows[] = {
        {__LINE__, "ab", 2, "abc", 3, -1},
        {__LINE__, "abc", 2, "abd", 2, 0},
        {__LINE__, "abc", 3, "abd", 2, 1},
        {__LINE__, "abc", 0, "abd", 0, 0},
        {__LINE__, "abc", 0, "abd", 1, -1},
        {__LINE__, "abc", 1, "abd", 0, 1},
        {__LINE__, "abc", 3, "abd", 3, -1},
        // A character cut by the end of its range decodes as 0.
        {__LINE__, Packed(u"a\u4E2D"), 2, Packed(u"a\u4E2D"), 2, 0},
        {__LINE__, Packed(u"a\u4E2D"), 2, Packed(u"a\u4E2D"), 4, -1},
        {__LINE__, Packed(u"a\u4E2D"), 4, Packed(u"a\u0101"), 3, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UniPackedCmpLen(r.a.c_str(), r.alen, r.b.c_str(), r.blen), r.cmp)
            << "line " << r.line << ": " << Hex(r.a) << " (" << r.alen << ") against " << Hex(r.b) << " ("
            << r.blen << ")";
}

// The comparison ends at a difference, at a zero shared by both texts, or when n pairs are used
// up. The rows with n 9 rely on the zero that c_str() supplies.
TEST(UniICmp, CountsPairs) {
    struct Row {
        int line;
        std::u16string a, b;
        uint16_t n;
        int expected;
    } const rows[] = {
        {__LINE__, u"abc", u"ABD", 1, 0}, {__LINE__, u"abc", u"ABD", 2, 0},
        {__LINE__, u"abc", u"ABD", 3, -1}, {__LINE__, u"abc", u"ABD", 0, -1},
        {__LINE__, u"b", u"A", 1, 1},     {__LINE__, u"", u"", 5, 0},
        {__LINE__, u"ab", u"AB", 9, 0},   {__LINE__, u"a", u"ab", 9, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UniICmp(reinterpret_cast<const uint16_t*>(r.a.c_str()),
                          reinterpret_cast<const uint16_t*>(r.b.c_str()), r.n),
                  r.expected)
            << "line " << r.line << ": n " << r.n;

    // n = 0 compares 65536 pairs: a difference at index 65535 is seen.
    std::vector<uint16_t> a(65537, 'x'), b(65537, 'x');
    a[65536] = b[65536] = 0;
    b[65535] = 'y';
    // The count is decremented before it is tested, so 0 wraps to 65535 after the first pair and
    // the pair at index 65535 is still compared, where 'X' sorts before 'Y'.
    EXPECT_EQ(UniICmp(a.data(), b.data(), 0), -1);
    // 65535 pairs cover indexes 0 to 65534 and stop just short of the difference.
    EXPECT_EQ(UniICmp(a.data(), b.data(), 65535), 0);
}

TEST(UniPacked, WideConversionsRoundTrip) {
    // One character of every form and a few boundaries.
    std::vector<uint16_t> wide = {'A', 0x09, 0x0A, 0x85, 0xE9, 0x0100, 0x0101, 0x0A41,
                                  0x1441, 0x3F41, 0x4E2D, 0xFFFF, 0xD800, 0x7F, 0};
    const uint32_t bytes = WStrUniByte(wide.data());
    // One byte more than WStrUniByte reports, for the terminator. The nonzero fill makes sure that
    // the zero found at end was written by UniPackWStr.
    std::string packed(bytes + 1, '\xEE');
    char* end = UniPackWStr(packed.data(), wide.data());
    EXPECT_EQ(end - packed.data(), long(bytes));
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(UniPackedLength(packed.c_str()), wide.size() - 1);

    std::vector<uint16_t> back(wide.size() + 1, 0xEEEE);
    uint16_t* wend = UniUnpackWStr(packed.c_str(), back.data());
    EXPECT_EQ(wend - back.data(), long(wide.size() - 1));
    // Drops the spare last element but keeps the terminator, so the comparison also checks that
    // UniUnpackWStr wrote the 0 over the fill.
    back.resize(wide.size());
    EXPECT_EQ(back, wide);

    // Walking by offset gives the same characters and ends on the terminator.
    uint32_t offset = 0;
    for (size_t i = 0; i + 1 < wide.size(); ++i) EXPECT_EQ(HUniUnpack(packed.c_str(), &offset), wide[i]) << i;
    EXPECT_EQ(offset, bytes);
    // Reading at the terminator gives 0 and leaves the offset in place, so a caller can repeat the
    // read without running past the text.
    EXPECT_EQ(HUniUnpack(packed.c_str(), &offset), 0);
    EXPECT_EQ(offset, bytes);
}

// The decoder masks following bytes without checking them, so C3 41 gives 0x03 << 6 | 0x01 = 0xC1.
// Only a zero byte stops it early, which keeps it from stepping over the terminator.
TEST(UtfUnpack, Table) {
    struct Row {
        int line;
        std::string bytes;
        uint16_t ch;
        int consumed;
    } const rows[] = {
        {__LINE__, "A", 'A', 1},
        {__LINE__, "\x7F", 0x7F, 1},
        {__LINE__, "\xC3\xA9", 0x00E9, 2},
        {__LINE__, "\xE2\x82\xAC", 0x20AC, 3},
        {__LINE__, "\x80", '_', 1},
        {__LINE__, "\xBF" "A", '_', 1},
        {__LINE__, "\xC3", '_', 1},           // rests on the terminator
        {__LINE__, "\xE2", '_', 1},
        {__LINE__, "\xE2\x82", '_', 2},
        {__LINE__, "\xC0\x80", 0x0000, 2},    // overlong forms are accepted
        {__LINE__, "\xC3" "A", 0x00C1, 2},    // following bytes are not checked
        {__LINE__, "\xED\xA0\x80", 0xD800, 3},
        {__LINE__, "\xF0\x9F\x98\x80", '_', 3}, // four bytes: "_" for three...
        {__LINE__, "\x80", '_', 1},             // ...and "_" again for the fourth
        {__LINE__, "\xFF\xFF\xFF", '_', 3},
    };
    for (const Row& r : rows) {
        // A preset that no row expects, so that the row decoding to 0x0000 passes only if the
        // function stores a value.
        uint16_t ch = 0xEEEE;
        const char* p = UtfUnpack(r.bytes.c_str(), &ch);
        EXPECT_EQ(ch, r.ch) << "line " << r.line << ": " << Hex(r.bytes);
        EXPECT_EQ(p - r.bytes.c_str(), r.consumed) << "line " << r.line << ": " << Hex(r.bytes);
    }
}

// Every 16-bit character but the surrogates, in the C library's UTF-8, decodes back.
TEST(UtfUnpack, AgreesWithTheSystemConverter) {
    // The explicit little-endian name matches the low-byte-first input built below, whatever the
    // byte order of the host.
    iconv_t cd = iconv_open("UTF-8", "UCS-2LE");
    ASSERT_NE(cd, iconv_t(-1));
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        // Surrogates have no valid UTF-8 form, so the converter cannot supply a reference for
        // them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        char in[2] = {char(c & 0xFF), char(c >> 8)};
        char out[8] = {};
        char* ip = in;
        char* op = out;
        // An output limit of 7 leaves the last of the 8 zeroed bytes untouched, so out stays
        // terminated.
        size_t il = 2, ol = 7;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1)) << c;
        uint16_t ch = 0;
        const char* end = UtfUnpack(out, &ch);
        ASSERT_EQ(ch, c) << "UTF-8 " << Hex(out);
        // iconv advances op past the bytes it wrote, which makes it the expected end position.
        ASSERT_EQ(end, op) << "UTF-8 " << Hex(out);
    }
    iconv_close(cd);
}

// The first byte above 0x7F settles the answer: its high bits tell how many continuation bytes
// must follow, and all of them must lie within the length.
TEST(EncodingDetected, FirstSequenceDecides) {
    struct Row {
        int line;
        std::string bytes;
        int expected;
    } const rows[] = {
        {__LINE__, "", 0},
        {__LINE__, "plain ascii\n", 0},
        {__LINE__, "caf\xC3\xA9", 2},
        {__LINE__, "\xE9 ", 1},
        {__LINE__, "\xC3" "A", 1},
        {__LINE__, "ab\xC3", 1},                 // ends inside the sequence
        {__LINE__, "\xE2\x82\xAC", 2},
        {__LINE__, "\xE2\x82", 1},
        {__LINE__, "\xF0\x9F\x98\x80", 2},
        {__LINE__, "\xF0\x9F\x98", 1},
        {__LINE__, "\x80", 1},                   // a continuation byte first
        {__LINE__, "\xF8\x88\x80\x80\x80", 1},  // 11111xxx
        {__LINE__, "\xC3\xA9\xFF\xFF", 2},       // the rest is not examined
    };
    for (const Row& r : rows)
        EXPECT_EQ(EncodingDetected(reinterpret_cast<const uint8_t*>(r.bytes.data()), uint32_t(r.bytes.size())),
                  r.expected)
            << "line " << r.line << ": " << Hex(r.bytes);
    // The length bounds the look: the byte after it is not read.
    const uint8_t cut[] = {'a', 0xC3, 0xA9};
    // Index 1 holds a two-byte lead, but no byte is left within length 2, so the answer is 1; with
    // length 3 it would be 2.
    EXPECT_EQ(EncodingDetected(cut, 2), 1);
}

// The answers depend on the file-system code page in force, which is shared state and is expected
// to be 850 here. One character without a code decides the result, even after others that have
// one.
TEST(SupportedEncoding, FileSystemCodePage) {
    struct Row {
        int line;
        std::u16string text;
        int expected;
    } const rows[] = {
        {__LINE__, u"", 0},
        {__LINE__, u"plain\t\x7F", 0},
        {__LINE__, u"caf\u00E9", 1},
        {__LINE__, u"\u2591\u0131", 1},
        {__LINE__, u"\u20AC", 2},
        {__LINE__, u"\u00E9\u20AC\u00E9", 2},
        {__LINE__, u"\u0080", 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SupportedEncoding(Packed(r.text).c_str()), r.expected) << "line " << r.line;
}

// A double-byte code whose trail byte is 0x5F is a code like any other.
TEST(SupportedEncoding, DoubleByteCodeEndingIn5F) {
    // Sizes are in bytes: 128 two-byte entries for 0x80-0xFF, then 192 for the trail bytes
    // 0x40-0xFF of one lead byte.
    auto* table = static_cast<uint16_t*>(VxMalloc(256 + 384, Here(tag::Test)));
    auto* saved = static_cast<uint16_t*>(VxMalloc(256, Here(tag::Test)));
    // Both tables start from the mapping in force, read back through fscp2uni, so that saved can
    // restore it at the end.
    for (int b = 0x80; b <= 0xFF; ++b) table[b - 0x80] = saved[b - 0x80] = fscp2uni(uint8_t(b));
    table[1] = 1; // lead byte 0x81
    for (int j = 0; j < 192; ++j) table[128 + j] = 0;
    // Trail byte 0x5F is entry 0x5F - 0x40 = 31 of the trail part, index 159 of the table.
    table[128 + 0x5F - 0x40] = 0x4E00;
    ASSERT_EQ(InitFSCodePage(table), 0);
    EXPECT_EQ(uni2fscp(0x4E00), 0x815F);
    // 0x815F differs from the mark 0x5F only in its high byte, so this holds only while
    // SupportedEncoding compares the whole 16-bit code.
    EXPECT_EQ(SupportedEncoding(Packed(u"\u4E00").c_str()), 1);
    // U+4E01 has no entry in the table, so it yields the mark itself.
    EXPECT_EQ(SupportedEncoding(Packed(u"\u4E01").c_str()), 2);
    // The code page outlives this test, so it has to be put back for tests that expect 850; the
    // next line checks that a code of that page is found again.
    EXPECT_EQ(InitFSCodePage(saved), 0); // code page 850 again
    EXPECT_EQ(uni2fscp(0x00E9), 0x82);
    VxFree(saved, Here(tag::Test));
    VxFree(table, Here(tag::Test));
}

} // namespace
