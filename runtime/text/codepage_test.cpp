// codepage_test.cpp -- tests of the code pages (built-in 850 against the
// system's own converter, loaded single- and double-byte tables) and of the
// constant character tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <vector>

#include "heap/heap.h"
#include "text/text.h"

namespace {

// Character of one code-page-850 byte, by the C library's converter.
uint16_t Cp850ToChar(uint8_t byte) {
    iconv_t cd = iconv_open("UCS-2LE", "CP850");
    EXPECT_NE(cd, iconv_t(-1)) << "iconv lacks CP850";
    // One byte in and two bytes out: the call handles a single character, and a new converter each
    // time carries no state over.
    char in[1] = {char(byte)};
    unsigned char out[2] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 2;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // Closed before the result is checked, so a failed conversion does not leak the descriptor.
    iconv_close(cd);
    EXPECT_NE(r, size_t(-1)) << "byte " << int(byte);
    // UCS-2LE puts the low byte first; building the value from bytes keeps it independent of the
    // machine's byte order.
    return uint16_t(out[0] | out[1] << 8);
}

// Code-page-850 byte of a character by the C library's converter, or -1.
int CharToCp850(uint16_t ch) {
    iconv_t cd = iconv_open("CP850", "UCS-2LE");
    char in[2] = {char(ch & 0xFF), char(ch >> 8)};
    // Larger than the single byte expected, so that a longer result shows up in ol instead of
    // stopping the conversion.
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 2, ol = 4;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // Exactly one byte must have been written, which leaves 3 of the 4; any other count is treated
    // as no code.
    return r == size_t(-1) || ol != 3 ? -1 : out[0];
}

// The entry points of one code page as function pointers, so that each test body can run unchanged
// over the interface and the file-system code page.
struct Twin {
    // Goes into failure messages, to tell which of the two code pages failed.
    const char* name;
    int (*init)(const uint16_t*);
    uint16_t (*toCode)(uint16_t);
    uint16_t (*toChar)(uint8_t);
    int (*len)(uint8_t);
    uint16_t (*pair)(uint8_t, uint8_t);
    // Takes a single- or double-byte code in one value, where pair takes lead and trail apart.
    uint16_t (*code16)(uint16_t);
};
// The order must follow the fields of Twin. toCode and code16 have the same type, so exchanging
// them would still compile.
const Twin kTwins[] = {
    {"ui", InitUICodePage, uni2uicp, uicp2uni, uicplen, uidcp2uni, uicp2uni16},
    {"fs", InitFSCodePage, uni2fscp, fscp2uni, fscplen, fsdcp2uni, fscp2uni16},
};

// A loadable table in a heap block of exactly entries uint16_t values.
struct Table {
    uint16_t* t;
    // A nonzero bytes overrides entries, which lets a test make blocks whose length no valid table
    // has. The exact size matters because the loader reads the block's length and compares it with
    // the number of lead bytes.
    explicit Table(size_t entries, size_t bytes = 0) {
        t = static_cast<uint16_t*>(VxMalloc(uint32_t(bytes ? bytes : entries * 2), Here(tag::Test)));
        // Zero in a subtable means no character, so a test sets only the entries it needs.
        std::memset(t, 0, bytes ? bytes : entries * 2);
    }
    // The loader copies what it keeps, so the table can go as soon as init has returned.
    ~Table() { VxFree(t, Here(tag::Test)); }
};

// Code page 850 as a loadable table, from the C library's converter.
void LoadCp850(const Twin& tw) {
    // 128 entries are 256 bytes, the length of a table without lead bytes. No character of the
    // upper half of code page 850 is below 128, so no entry is taken for a subtable number.
    Table cp(128);
    for (int b = 0x80; b <= 0xFF; ++b) cp.t[b - 0x80] = Cp850ToChar(uint8_t(b));
    ASSERT_EQ(tw.init(cp.t), 0);
}

// Loads tables into both code pages and puts code page 850 back afterwards.
class LoadedCodePage : public ::testing::Test {
  protected:
    // The code pages are global and outlive a test. TearDown also runs after a failed ASSERT, so
    // the next test finds the 850 mapping again. It does not bring back the state before the first
    // load, because the inverse tables now exist.
    void TearDown() override {
        for (const Twin& tw : kTwins) LoadCp850(tw);
    }
};

// Runs first in a fresh process: the built-in state, before any load.
TEST(CodePage, BuiltIn850AgainstTheSystemConverter) {
    // With no inverse table yet, toCode searches the 128 single-byte entries one by one. After any
    // load it looks up the inverse pages instead, so this path can be tested only beforehand.
    for (const Twin& tw : kTwins) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            const uint16_t ch = Cp850ToChar(uint8_t(b));
            EXPECT_EQ(tw.toChar(uint8_t(b)), ch) << tw.name << ": byte 0x" << std::hex << b;
            // Checks the reference in the other direction first: if the converter did not map the
            // character back to the same byte, the next check would prove nothing.
            EXPECT_EQ(CharToCp850(ch), b) << "converter: character 0x" << std::hex << ch;
            EXPECT_EQ(tw.toCode(ch), b) << tw.name << ": character 0x" << std::hex << ch;
            EXPECT_EQ(tw.code16(uint16_t(b)), ch) << tw.name << ": code 0x" << std::hex << b;
            // A byte counts as a lead byte when its entry is below 128, and the built-in table has
            // no such entry.
            EXPECT_EQ(tw.len(uint8_t(b)), 1) << tw.name << ": byte 0x" << std::hex << b;
        }
        // The lower half is passed through without a table, including byte 0.
        for (int b = 0; b < 0x80; ++b) {
            EXPECT_EQ(tw.toChar(uint8_t(b)), b) << tw.name;
            EXPECT_EQ(tw.toCode(uint16_t(b)), b) << tw.name;
            EXPECT_EQ(tw.len(uint8_t(b)), 1) << tw.name;
        }
    }
}

// Besides plain hits, the rows cover characters without a code, which give 0x5F. 0x0080 is one of
// them: only characters below 128 pass unchanged, so it is searched for and not found.
TEST(CodePage, BuiltInExamples) {
    struct Row {
        int line;
        uint16_t ch, code;
    } const toCode[] = {
        {__LINE__, 0x00E9, 0x82}, {__LINE__, 0x0192, 0x9F}, {__LINE__, 0x2591, 0xB0},
        {__LINE__, 0x00A0, 0xFF}, {__LINE__, 0x20AC, 0x5F}, {__LINE__, 0x0041, 0x41},
        {__LINE__, 0x4E00, 0x5F}, {__LINE__, 0x0080, 0x5F},
    };
    for (const Twin& tw : kTwins)
        for (const Row& r : toCode)
            EXPECT_EQ(tw.toCode(r.ch), r.code) << "line " << r.line << ": " << tw.name << " 0x" << std::hex << r.ch;

    // The fields keep their order, character before code, though the lookup now runs from code to
    // character. 0x4142 fails because 0x41 is below the lead range, and 0x8140 because the entry
    // of 0x81 is a character, 0x00FC, rather than a subtable number.
    const Row toChar16[] = {
        {__LINE__, 0x00E9, 0x0082}, {__LINE__, 0x0041, 0x0041}, {__LINE__, 0x005F, 0x4142},
        {__LINE__, 0x0131, 0x00D5}, {__LINE__, 0x005F, 0x8140}, // no lead bytes in 850
    };
    for (const Twin& tw : kTwins) {
        for (const Row& r : toChar16)
            EXPECT_EQ(tw.code16(r.code), r.ch) << "line " << r.line << ": " << tw.name << " 0x" << std::hex << r.code;
        // The two calls fail at different checks: 0x81 is in the lead range but has no subtable,
        // while 0x41 is below the range.
        EXPECT_EQ(tw.pair(0x81, 0x40), 0x5F) << tw.name;
        EXPECT_EQ(tw.pair(0x41, 0x40), 0x5F) << tw.name;
    }
    EXPECT_EQ(oscodepage(), 850);
}

// Loads a good table first, then offers bad ones and checks after each that the good one still
// answers in both directions.
TEST_F(LoadedCodePage, SingleByteTableAndRefusedLengths) {
    for (const Twin& tw : kTwins) {
        Table t(128);
        // The entries run from 0x0400 to 0x047F, all at least 128, so none is a lead entry. The
        // last one belongs to byte 0xFF.
        for (int i = 0; i < 128; ++i) t.t[i] = uint16_t(0x0400 + i); // Cyrillic, say
        ASSERT_EQ(tw.init(t.t), 0) << tw.name;
        EXPECT_EQ(tw.toChar(0x80), 0x0400) << tw.name;
        EXPECT_EQ(tw.toCode(0x047F), 0xFF) << tw.name;
        EXPECT_EQ(tw.toCode(0x00E9), 0x5F) << tw.name; // 850 is gone
        EXPECT_EQ(tw.len(0x80), 1) << tw.name;

        // The first three rows fail on length alone. The fourth has one lead entry and so would
        // need 256 + 384 = 640 bytes. The last two have that length but a wrong subtable number: 0
        // is below the first, and 2 is above the single subtable present.
        struct Row {
            int line;
            const char* what;
            size_t bytes;
            // In rows that need no special entry, this rewrites entry 0 with the value it already
            // has.
            uint16_t patch, value; // entry patch gets value
        } const refused[] = {
            {__LINE__, "two bytes too long", 258, 0, 0x0500},
            {__LINE__, "two bytes short of the single-byte entries", 254, 0, 0x0500},
            {__LINE__, "a few bytes, all read as lead entries", 6, 0, 1},
            {__LINE__, "lead byte without its subtable", 256, 5, 1},
            {__LINE__, "lead entry 0 (not a subtable number)", 256 + 384, 5, 0},
            {__LINE__, "lead entry above N", 256 + 384, 5, 2},
        };
        for (const Row& r : refused) {
            Table bad(0, r.bytes);
            // Bounded by the block, since the short ones hold fewer than 128 entries: 254 bytes
            // hold 127 and 6 bytes hold 3.
            for (size_t i = 0; i < std::min<size_t>(128, r.bytes / 2); ++i)
                bad.t[i] = uint16_t(0x0500 + i);
            bad.t[r.patch] = r.value;
            EXPECT_EQ(tw.init(bad.t), -1) << "line " << r.line << ": " << tw.name << ": " << r.what;
            // The loader finishes its checks before it changes anything, so a refused table must
            // leave both the characters and the inverse intact.
            EXPECT_EQ(tw.toChar(0x80), 0x0400) << "line " << r.line << ": previous mapping lost";
            EXPECT_EQ(tw.toCode(0x047F), 0xFF) << "line " << r.line << ": previous inverse lost";
        }
        // Refused before the block's length is asked for.
        EXPECT_EQ(tw.init(nullptr), -1) << tw.name;
    }
}

// One lead byte with two filled trail entries, enough to reach both ends of the trail range 0x40
// to 0xFF and the empty entries between them.
TEST_F(LoadedCodePage, DoubleByteTable) {
    for (const Twin& tw : kTwins) {
        // 320 entries are 640 bytes, which is 256 + 384 for the one lead byte set below.
        Table t(128 + 192);
        // The 64 characters 0x00C0 to 0x00FF appear twice, at bytes 0x80 to 0xBF and again at 0xC0
        // to 0xFF, which gives characters with two codes.
        for (int i = 0; i < 128; ++i) t.t[i] = uint16_t(0x00C0 + i % 64);
        // Replaces the character 0x00C1 at this byte; its second copy at 0xC1 remains.
        t.t[0x81 - 0x80] = 1; // lead byte 0x81, subtable 1
        // Subtable 1 begins right after the 128 single-byte entries, and its first entry belongs
        // to trail byte 0x40, so code 0x8140 becomes 0x4E00.
        t.t[128 + 0] = 0x4E00;
        t.t[128 + 0xBF] = 0x4E01; // trail 0xFF
        ASSERT_EQ(tw.init(t.t), 0) << tw.name;

        struct Row {
            int line;
            // The lookups run while the array is built, after the load. The int results of len
            // need a cast because braces forbid narrowing. The characters 0x4E00 and 0x4E02 share
            // an inverse page, so the second one tests an empty slot in a page that exists.
            uint16_t got, want;
        } const rows[] = {
            {__LINE__, uint16_t(tw.len(0x81)), 2},
            {__LINE__, uint16_t(tw.len(0x82)), 1},
            {__LINE__, tw.toChar(0x81), 1}, // the raw entry of a lead byte
            {__LINE__, tw.pair(0x81, 0x40), 0x4E00},
            {__LINE__, tw.pair(0x81, 0xFF), 0x4E01},
            {__LINE__, tw.pair(0x81, 0x3F), 0x5F},
            {__LINE__, tw.pair(0x81, 0x41), 0x5F}, // an empty entry is no character
            {__LINE__, tw.pair(0x82, 0x40), 0x5F}, // not a lead byte
            {__LINE__, tw.toCode(0x4E00), 0x8140},
            {__LINE__, tw.toCode(0x4E01), 0x81FF},
            {__LINE__, tw.toCode(0x4E02), 0x5F},
            {__LINE__, tw.code16(0x8140), 0x4E00},
            {__LINE__, tw.code16(0x4140), 0x5F},
            {__LINE__, tw.code16(0x0081), 0x5F}, // a lone lead byte is no character
            // 0xC0..0xFF repeat 0x80..0xBF: the higher byte wins.
            {__LINE__, tw.toCode(0x00C0), 0xC0},
            {__LINE__, tw.toCode(0x00FF), 0xFF},
        };
        for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << "line " << r.line << ": " << tw.name;
    }
}

// A table whose characters fall in all 256 high bytes needs 256 inverse pages.
TEST_F(LoadedCodePage, InverseCoversEveryHighByte) {
    // 512 entries are 1024 bytes, which is 256 + 2 * 384 for two lead bytes.
    Table t(128 + 2 * 192);
    // Each byte first maps to the character of the same number; the next two assignments turn 0x80
    // and 0x81 into lead bytes.
    for (int i = 0; i < 128; ++i) t.t[i] = uint16_t(0x0080 + i);
    t.t[0] = 1;
    t.t[1] = 2;
    // The index runs on from the first subtable into the second: high bytes 0 to 191 fill the 192
    // entries of lead 0x80, and 192 to 255 continue under lead 0x81.
    for (int hi = 0; hi < 256; ++hi) t.t[128 + hi] = uint16_t(hi << 8 | 0x7E);
    ASSERT_EQ(InitUICodePage(t.t), 0);
    // Starts at 1 because high byte 0 gives 0x007E, and characters below 128 are returned
    // unchanged without looking at the inverse.
    for (int hi = 1; hi < 256; ++hi) {
        const uint16_t ch = uint16_t(hi << 8 | 0x7E);
        // High byte 191 ends the first subtable at 0x8040 + 191 = 0x80FF, and 192 starts the
        // second at 0x8140.
        const uint16_t code = uint16_t(hi < 192 ? 0x8040 + hi : 0x8100 + 0x40 + hi - 192);
        EXPECT_EQ(uni2uicp(ch), code) << "character 0x" << std::hex << ch;
        EXPECT_EQ(uicp2uni16(code), ch) << "code 0x" << std::hex << code;
    }
    // High byte 0 has a page as well, shared by 0x007E and the single-byte characters.
    EXPECT_EQ(uni2uicp(0x00FF), 0xFF);
}

// Only the interface code page gets a new table. Byte 0x82 then differs between the two, and
// 0x00E9 has a code only in the file-system one.
TEST_F(LoadedCodePage, TwinsAreIndependent) {
    Table t(128);
    for (int i = 0; i < 128; ++i) t.t[i] = uint16_t(0x3000 + i);
    ASSERT_EQ(InitUICodePage(t.t), 0);
    EXPECT_EQ(uicp2uni(0x82), 0x3002);
    EXPECT_EQ(fscp2uni(0x82), 0x00E9);
    EXPECT_EQ(uni2fscp(0x00E9), 0x82);
    EXPECT_EQ(uni2uicp(0x00E9), 0x5F);
}

TEST(IsoTables, CaseAgainstTheCLibrary) {
    // In this locale the wide-character functions work on Unicode values, so 0 to 255 are the ISO
    // 8859-1 characters.
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int c = 0; c < 256; ++c) {
        const wint_t lower = towlower(wint_t(c));
        const wint_t upper = towupper(wint_t(c));
        // A partner above 0xFF does not fit the byte table, so the character must map to itself.
        // For example, 0xFF has the uppercase 0x0178 and stays 0xFF.
        EXPECT_EQ(iso_lower[c], lower <= 0xFF ? lower : wint_t(c)) << "iso_lower of 0x" << std::hex << c;
        EXPECT_EQ(iso_upper[c], upper <= 0xFF ? upper : wint_t(c)) << "iso_upper of 0x" << std::hex << c;
        const bool isUpper = iso_ctype[c] & kCtypeUpper;
        // Ties the two tables together: a character has the upper flag exactly when lowering
        // changes it. The multiplication sign 0xD7 lies inside the capital range but must have
        // neither.
        EXPECT_EQ(isUpper, iso_lower[c] != c) << "upper flag of 0x" << std::hex << c;
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    setlocale(LC_CTYPE, "C");
}

// The literal flag values pin the bits, not just the names. 'A' is 0x14, upper 0x04 with hex 0x10,
// while 'G' has only 0x04. 0x89 is 0x21 like the tab at 0x09, because the controls from 0x80 to
// 0x9F repeat the classes of 0x00 to 0x1F.
TEST(IsoTables, ClassesAndFolding) {
    struct Row {
        int line;
        int c;
        uint8_t ctype;
        char ascii;
    } const rows[] = {
        {__LINE__, 0x00, 0x20, ' '}, {__LINE__, 0x09, 0x21, ' '}, {__LINE__, 0x0A, 0x21, ' '},
        {__LINE__, 0x0D, 0x21, ' '}, {__LINE__, 0x0E, 0x20, ' '}, {__LINE__, 0x20, 0x01, ' '},
        {__LINE__, 0x21, 0x40, '!'}, {__LINE__, '0', 0x12, '0'},  {__LINE__, '9', 0x12, '9'},
        {__LINE__, ':', 0x40, ':'},  {__LINE__, 'A', 0x14, 'A'},  {__LINE__, 'F', 0x14, 'F'},
        {__LINE__, 'G', 0x04, 'G'},  {__LINE__, '[', 0x40, '['},  {__LINE__, 'a', 0x18, 'a'},
        {__LINE__, 'g', 0x08, 'g'},  {__LINE__, '~', 0x40, '~'},  {__LINE__, 0x7F, 0x20, ' '},
        {__LINE__, 0x80, 0x20, ' '}, {__LINE__, 0x88, 0x20, ' '}, {__LINE__, 0x89, 0x21, ' '},
        {__LINE__, 0x8D, 0x21, ' '}, {__LINE__, 0x8E, 0x20, ' '}, {__LINE__, 0x9F, 0x20, ' '},
        {__LINE__, 0xA0, 0x40, ' '}, {__LINE__, 0xBF, 0x40, ' '}, {__LINE__, 0xC0, 0x04, 'A'},
        {__LINE__, 0xC5, 0x04, 'A'}, {__LINE__, 0xC6, 0x04, 'E'}, {__LINE__, 0xC7, 0x04, 'C'},
        {__LINE__, 0xD0, 0x04, 'E'}, {__LINE__, 0xD1, 0x04, 'N'}, {__LINE__, 0xD7, 0x40, 'x'},
        {__LINE__, 0xD8, 0x04, 'O'}, {__LINE__, 0xDD, 0x04, 'Y'}, {__LINE__, 0xDE, 0x04, ' '},
        {__LINE__, 0xDF, 0x08, 's'}, {__LINE__, 0xE6, 0x08, 'a'}, {__LINE__, 0xE7, 0x08, 'c'},
        {__LINE__, 0xF0, 0x08, 'o'}, {__LINE__, 0xF7, 0x40, '%'}, {__LINE__, 0xF8, 0x08, 'o'},
        {__LINE__, 0xFC, 0x08, 'u'}, {__LINE__, 0xFD, 0x08, 'y'}, {__LINE__, 0xFE, 0x08, ' '},
        {__LINE__, 0xFF, 0x08, 'y'},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(iso_ctype[r.c], r.ctype) << "line " << r.line << ": iso_ctype of 0x" << std::hex << r.c;
        EXPECT_EQ(char(iso_ascii[r.c]), r.ascii) << "line " << r.line << ": iso_ascii of 0x" << std::hex << r.c;
    }
    // Whatever the byte, folding must give printable ASCII; the rows above show which character,
    // this loop that no byte escapes the range.
    for (int c = 0; c < 256; ++c) {
        EXPECT_GE(iso_ascii[c], 0x20) << c;
        EXPECT_LE(iso_ascii[c], 0x7E) << c;
    }
}

TEST(UpperTable, IndexPagesAndIdentity) {
    // Both the count of pages so far and the number the next page must have, since pages are
    // numbered from 0 in ascending order of high byte.
    int pages = 0;
    for (int hi = 0; hi < 256; ++hi) {
        // The high bytes touched by some pair. Six low ones and five others make eleven pages, so
        // 0x1E must be page 6 and 0xFF page 10.
        const bool paged = hi <= 5 || hi == 0x1E || hi == 0x1F || hi == 0x21 || hi == 0x24 || hi == 0xFF;
        EXPECT_EQ(uni_upperidx[hi] >= 0, paged) << "high byte 0x" << std::hex << hi;
        if (paged) {
            EXPECT_EQ(uni_upperidx[hi], pages) << "high byte 0x" << std::hex << hi;
            ++pages;
        }
    }
    EXPECT_EQ(pages, kUpperPages);
}

// The examples and, for each range of pairs, its first and last character.
TEST(UpperTable, Pairs) {
    // Checking both ends of a range catches a wrong bound as well as a wrong distance. Rows whose
    // two values are equal guard the gaps, such as 0x045D between two ranges and 0x0102 between
    // alternating pairs.
    struct Row {
        int line;
        uint16_t c, upper;
    } const rows[] = {
        // minus 0x20
        {__LINE__, 0x0061, 0x0041}, {__LINE__, 0x007A, 0x005A}, {__LINE__, 0x00E0, 0x00C0},
        {__LINE__, 0x00F6, 0x00D6}, {__LINE__, 0x00F8, 0x00D8}, {__LINE__, 0x00FE, 0x00DE},
        {__LINE__, 0x03B1, 0x0391}, {__LINE__, 0x03C1, 0x03A1}, {__LINE__, 0x03C3, 0x03A3},
        {__LINE__, 0x03CB, 0x03AB}, {__LINE__, 0x0430, 0x0410}, {__LINE__, 0x044F, 0x042F},
        {__LINE__, 0xFF41, 0xFF21}, {__LINE__, 0xFF5A, 0xFF3A},
        // minus 1, every second code
        {__LINE__, 0x0101, 0x0100}, {__LINE__, 0x012F, 0x012E}, {__LINE__, 0x0133, 0x0132},
        {__LINE__, 0x0137, 0x0136}, {__LINE__, 0x013A, 0x0139}, {__LINE__, 0x0148, 0x0147},
        {__LINE__, 0x014B, 0x014A}, {__LINE__, 0x0177, 0x0176}, {__LINE__, 0x017A, 0x0179},
        {__LINE__, 0x017E, 0x017D}, {__LINE__, 0x0183, 0x0182}, {__LINE__, 0x0185, 0x0184},
        {__LINE__, 0x01A1, 0x01A0}, {__LINE__, 0x01A5, 0x01A4}, {__LINE__, 0x01B4, 0x01B3},
        {__LINE__, 0x01B6, 0x01B5}, {__LINE__, 0x01CE, 0x01CD}, {__LINE__, 0x01DC, 0x01DB},
        {__LINE__, 0x01DF, 0x01DE}, {__LINE__, 0x01EF, 0x01EE}, {__LINE__, 0x01FB, 0x01FA},
        {__LINE__, 0x0217, 0x0216}, {__LINE__, 0x03E3, 0x03E2}, {__LINE__, 0x03EF, 0x03EE},
        {__LINE__, 0x0461, 0x0460}, {__LINE__, 0x0481, 0x0480}, {__LINE__, 0x0491, 0x0490},
        {__LINE__, 0x04BF, 0x04BE}, {__LINE__, 0x04C2, 0x04C1}, {__LINE__, 0x04C4, 0x04C3},
        {__LINE__, 0x04D1, 0x04D0}, {__LINE__, 0x04EB, 0x04EA}, {__LINE__, 0x04EF, 0x04EE},
        {__LINE__, 0x04F5, 0x04F4}, {__LINE__, 0x1E01, 0x1E00}, {__LINE__, 0x1E95, 0x1E94},
        {__LINE__, 0x1EA1, 0x1EA0}, {__LINE__, 0x1EF9, 0x1EF8},
        // the codes between stay
        {__LINE__, 0x0102, 0x0102}, {__LINE__, 0x0130, 0x0130}, {__LINE__, 0x1E96, 0x1E96},
        // minus 1, single codes
        {__LINE__, 0x0188, 0x0187}, {__LINE__, 0x018C, 0x018B}, {__LINE__, 0x0192, 0x0191},
        {__LINE__, 0x0199, 0x0198}, {__LINE__, 0x01A8, 0x01A7}, {__LINE__, 0x01AD, 0x01AC},
        {__LINE__, 0x01B0, 0x01AF}, {__LINE__, 0x01B9, 0x01B8}, {__LINE__, 0x01BD, 0x01BC},
        {__LINE__, 0x01F5, 0x01F4}, {__LINE__, 0x04C8, 0x04C7}, {__LINE__, 0x04CC, 0x04CB},
        {__LINE__, 0x04F9, 0x04F8},
        // other distances
        {__LINE__, 0x0451, 0x0401}, {__LINE__, 0x045C, 0x040C}, {__LINE__, 0x045D, 0x045D},
        {__LINE__, 0x045E, 0x040E}, {__LINE__, 0x045F, 0x040F}, {__LINE__, 0x0561, 0x0531},
        {__LINE__, 0x0586, 0x0556}, {__LINE__, 0x2170, 0x2160}, {__LINE__, 0x217F, 0x216F},
        {__LINE__, 0x24D0, 0x24B6}, {__LINE__, 0x24E9, 0x24CF},
        // plus 8
        {__LINE__, 0x1F00, 0x1F08}, {__LINE__, 0x1F07, 0x1F0F}, {__LINE__, 0x1F10, 0x1F18},
        {__LINE__, 0x1F15, 0x1F1D}, {__LINE__, 0x1F20, 0x1F28}, {__LINE__, 0x1F27, 0x1F2F},
        {__LINE__, 0x1F30, 0x1F38}, {__LINE__, 0x1F37, 0x1F3F}, {__LINE__, 0x1F40, 0x1F48},
        {__LINE__, 0x1F45, 0x1F4D}, {__LINE__, 0x1F60, 0x1F68}, {__LINE__, 0x1F67, 0x1F6F},
        {__LINE__, 0x1FB0, 0x1FB8}, {__LINE__, 0x1FB1, 0x1FB9}, {__LINE__, 0x1FD0, 0x1FD8},
        {__LINE__, 0x1FD1, 0x1FD9}, {__LINE__, 0x1FE0, 0x1FE8}, {__LINE__, 0x1FE1, 0x1FE9},
        {__LINE__, 0x1F51, 0x1F59}, {__LINE__, 0x1F53, 0x1F5B}, {__LINE__, 0x1F55, 0x1F5D},
        {__LINE__, 0x1F57, 0x1F5F}, {__LINE__, 0x1F50, 0x1F50},
        // ranges onto other ranges
        {__LINE__, 0x1F70, 0x1FBA}, {__LINE__, 0x1F71, 0x1FBB}, {__LINE__, 0x1F72, 0x1FC8},
        {__LINE__, 0x1F75, 0x1FCB}, {__LINE__, 0x1F76, 0x1FDA}, {__LINE__, 0x1F77, 0x1FDB},
        {__LINE__, 0x1F78, 0x1FF8}, {__LINE__, 0x1F79, 0x1FF9}, {__LINE__, 0x1F7A, 0x1FEA},
        {__LINE__, 0x1F7B, 0x1FEB}, {__LINE__, 0x1F7C, 0x1FFA}, {__LINE__, 0x1F7D, 0x1FFB},
        {__LINE__, 0x03AC, 0x0386}, {__LINE__, 0x03AD, 0x0388}, {__LINE__, 0x03AF, 0x038A},
        {__LINE__, 0x03C2, 0x03A3}, {__LINE__, 0x03CC, 0x038C}, {__LINE__, 0x03CD, 0x038E},
        {__LINE__, 0x03CE, 0x038F},
        // single pairs
        {__LINE__, 0x00FF, 0x0178}, {__LINE__, 0x01C6, 0x01C4}, {__LINE__, 0x01C9, 0x01C7},
        {__LINE__, 0x01CC, 0x01CA}, {__LINE__, 0x01DD, 0x018E}, {__LINE__, 0x01F3, 0x01F1},
        {__LINE__, 0x0253, 0x0181}, {__LINE__, 0x0254, 0x0186}, {__LINE__, 0x0256, 0x0189},
        {__LINE__, 0x0257, 0x018A}, {__LINE__, 0x0259, 0x018F}, {__LINE__, 0x025B, 0x0190},
        {__LINE__, 0x0260, 0x0193}, {__LINE__, 0x0263, 0x0194}, {__LINE__, 0x0268, 0x0197},
        {__LINE__, 0x0269, 0x0196}, {__LINE__, 0x026F, 0x019C}, {__LINE__, 0x0272, 0x019D},
        {__LINE__, 0x0275, 0x019F}, {__LINE__, 0x0283, 0x01A9}, {__LINE__, 0x0288, 0x01AE},
        {__LINE__, 0x028A, 0x01B1}, {__LINE__, 0x028B, 0x01B2}, {__LINE__, 0x0292, 0x01B7},
        {__LINE__, 0x1FE5, 0x1FEC},
        // their own uppercase
        {__LINE__, 0x00B5, 0x00B5}, {__LINE__, 0x00DF, 0x00DF}, {__LINE__, 0x00F7, 0x00F7},
        {__LINE__, 0x0131, 0x0131}, {__LINE__, 0x017F, 0x017F}, {__LINE__, 0x01C5, 0x01C5},
        {__LINE__, 0x01C8, 0x01C8}, {__LINE__, 0x01CB, 0x01CB}, {__LINE__, 0x01F2, 0x01F2},
        {__LINE__, 0x1F80, 0x1F80}, {__LINE__, 0x1FAF, 0x1FAF}, {__LINE__, 0x1FB3, 0x1FB3},
        {__LINE__, 0x1FC3, 0x1FC3}, {__LINE__, 0x1FF3, 0x1FF3}, {__LINE__, 0x1FBE, 0x1FBE},
        {__LINE__, 0x0041, 0x0041}, {__LINE__, 0x0600, 0x0600}, {__LINE__, 0xFFFF, 0xFFFF},
    };
    for (const Row& r : rows) {
        // A negative index means that no character with this high byte changes, as for 0x0600, and
        // there is no page to read.
        const int page = uni_upperidx[r.c >> 8];
        // For 0x1F70 the index gives page 7, whose entry 0x70 holds 0x1FBA. Characters in a page
        // without an uppercase of their own hold themselves.
        const uint16_t got = page < 0 ? r.c : uni_uppertables[page][r.c & 0xFF];
        EXPECT_EQ(got, r.upper) << "line " << r.line << ": uppercase of 0x" << std::hex << r.c << " is 0x"
                                << got << ", wanted 0x" << r.upper;
    }
}

} // namespace
