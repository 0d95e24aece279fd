// growbuff_test.cpp -- tests of the growable buffers: the enlargement rule,
// the byte forms of the appends and the quoted literal.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "heap/heap.h"
#include "output/packtest.h"
#include "output/output.h"
#include "text/text.h"

namespace {

// Checks the growable buffers through their public calls, mostly with tables: each row runs on a
// fresh buffer, and the record's fields or content are compared afterwards. Small starting
// capacities push many cases through an enlargement, so the content checks also cover the copy
// into the new block. A row carries its own source line, which the failure text prints because the
// assertion itself sits in a shared loop. Byte content is compared as spaced hex where it may hold
// unprintable bytes, and as plain strings elsewhere.
std::string Hex(const uint8_t* bytes, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02X ", bytes[i]);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

// Takes the length from the record, not from a terminator: the buffers hold no closing NUL, and a
// zero byte may be content.
std::string Content(const GrowBuff& g) { return std::string(reinterpret_cast<const char*>(g.data), g.length); }

// A buffer that is released at the end of the test, whatever happens.
struct Buffer {
    GrowBuff g;
    explicit Buffer(uint32_t capacity) { VxGrowBuffInit(&g, capacity, Here(tag::Test)); }
    // A failed ASSERT returns from the test body early; the destructor still releases the block
    // then.
    ~Buffer() { GrowBuffFree(&g); }
};

TEST(GrowBuffEnsure, EnlargementRule) {
    struct Row {
        int line;
        uint32_t capacity, needed, expected;
    } const rows[] = {
        {__LINE__, 512, 513, 1024},                // doubles
        {__LINE__, 512, 512, 512},                 // already enough: unchanged
        {__LINE__, 16, 100, 100},                  // doubling too small: exactly needed
        {__LINE__, 0, 5, 5},                       // empty buffer: exactly needed
        {__LINE__, 0x7FFFFF, 0x800000, 0xFFFFFE},  // just below 8 MiB still doubles
        {__LINE__, 0x800000, 0x800001, 0xC00000},  // from 8 MiB on: plus 4 MiB
        {__LINE__, 0x800000, 0xD00000, 0xD00000},  // plus 4 MiB too small: exactly needed
    };
    for (const Row& r : rows) {
        Buffer b(r.capacity);
        // The text must fit the starting capacity, or appending it would already enlarge the
        // buffer. From capacity 0 it would give 4, and the request for 5 would then double to 8
        // instead of the expected 5.
        const std::string keep = r.capacity >= 4 ? "keep" : "";
        GrowBuffAppendStr(&b.g, keep.c_str());
        GrowBuffEnsure(&b.g, r.needed);
        EXPECT_EQ(b.g.capacity, r.expected) << "line " << r.line << ": capacity " << r.capacity
                                            << " asked for " << r.needed;
        // Asks the heap for the block's own length, so that a capacity field that disagrees with
        // the allocation shows up.
        EXPECT_EQ(VxBlockLength(b.g.data, Here(tag::Test)), r.expected) << "line " << r.line;
        EXPECT_EQ(Content(b.g), keep) << "line " << r.line << ": content lost in enlargement";
    }
}

TEST(GrowBuffEnsure, ByteAtATimeGrowsOnceAndKeepsContent) {
    Buffer b(512);
    int moves = 0;
    for (uint32_t i = 0; i < 513; ++i) {
        const uint8_t* before = b.g.data;
        GrowBuffAppendChar(&b.g, uint8_t(i * 7));
        // GrowBuffEnsure allocates the new block before it frees the old one, so an enlargement
        // always changes the address. Only the 513th byte should cause one, from 512 to 1024.
        moves += b.g.data != before;
    }
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(b.g.capacity, 1024u);
    // Must stop the test on failure, since the loop below reads 513 bytes.
    ASSERT_EQ(b.g.length, 513u);
    for (uint32_t i = 0; i < 513; ++i) ASSERT_EQ(b.g.data[i], uint8_t(i * 7)) << "byte " << i;
}

TEST(GrowBuffAppend, ByteForms) {
    using Op = std::function<void(GrowBuff*)>;
    struct Row {
        int line;
        const char* what;
        Op op;
        // Rows with a zero byte give the string's size explicitly; built from the literal alone it
        // would end at the first NUL.
        std::string expected; // bytes appended after a leading "#"
    } const rows[] = {
        {__LINE__, "U16", [](GrowBuff* g) { GrowBuffAppendU16(g, 0x1234); }, "\x34\x12"},
        {__LINE__, "U32", [](GrowBuff* g) { GrowBuffAppendU32(g, 0x11223344); }, "\x44\x33\x22\x11"},
        {__LINE__, "tags",
         [](GrowBuff* g) {
             GrowBuffAppendTag(g, "abc");
             GrowBuffAppendEndTag(g, "abc");
         },
         "<abc></abc>"},
        {__LINE__, "RepPTR x3", [](GrowBuff* g) { GrowBuffAppendRepPTR(g, "ab", 2, 3); }, "ababab"},
        {__LINE__, "RepPTR x0", [](GrowBuff* g) { GrowBuffAppendRepPTR(g, "ab", 2, 0); }, ""},
        {__LINE__, "Append offset", [](GrowBuff* g) { GrowBuffAppend(g, "0123456", 2, 3); }, "234"},
        {__LINE__, "PTR", [](GrowBuff* g) { GrowBuffAppendPTR(g, "xy\0z", 4); }, std::string("xy\0z", 4)},
        {__LINE__, "Str", [](GrowBuff* g) { GrowBuffAppendStr(g, "text"); }, "text"},
        {__LINE__, "Char", [](GrowBuff* g) { GrowBuffAppendChar(g, 0); }, std::string(1, '\0')},
        {__LINE__, "Fill", [](GrowBuff* g) { GrowBuffAppendFill(g, 'z', 3); }, "zzz"},
        {__LINE__, "Fill 0", [](GrowBuff* g) { GrowBuffFill(g, 'z', 0); }, ""},
    };
    for (const Row& r : rows) {
        Buffer b(2); // small, so that most appends enlarge
        // The leading byte shows that an append starts at the current length. It also leaves one
        // free byte: U16 then needs 3 and doubles to 4, while U32 needs 5 and gets exactly 5.
        GrowBuffAppendChar(&b.g, '#');
        r.op(&b.g);
        const std::string want = "#" + r.expected;
        EXPECT_EQ(Hex(b.g.data, b.g.length), Hex(reinterpret_cast<const uint8_t*>(want.data()), want.size()))
            << "line " << r.line << ": " << r.what;
    }
}

TEST(GrowBuffAppend, ReservingWritesNothing) {
    struct Row {
        int line;
        const char* what;
        std::function<void(GrowBuff*)> op;
    } const rows[] = {
        {__LINE__, "PTR null", [](GrowBuff* g) { GrowBuffAppendPTR(g, nullptr, 8); }},
        {__LINE__, "Append null", [](GrowBuff* g) { GrowBuffAppend(g, nullptr, 5, 8); }},
        {__LINE__, "Size", [](GrowBuff* g) { GrowBuffAppendSize(g, 8); }},
        {__LINE__, "RepPTR null", [](GrowBuff* g) { GrowBuffAppendRepPTR(g, nullptr, 2, 4); }},
    };
    for (const Row& r : rows) {
        Buffer b(16);
        // The pattern is written behind the record's back, so the length stays 0. One byte plus 8
        // reserved fit into 16, so no new block replaces the pattern, and any write to the
        // reserved bytes is visible.
        std::memset(b.g.data, 0xAA, 16);
        GrowBuffAppendChar(&b.g, '#');
        r.op(&b.g);
        EXPECT_EQ(b.g.length, 9u) << "line " << r.line << ": " << r.what;
        EXPECT_EQ(Hex(b.g.data, 9), "23 AA AA AA AA AA AA AA AA") << "line " << r.line << ": " << r.what;
    }
}

TEST(GrowBuffFree, ZeroesTheRecord) {
    GrowBuff g;
    VxGrowBuffInit(&g, 64, Here(tag::Test));
    GrowBuffAppendStr(&g, "abc");
    GrowBuffFree(&g);
    EXPECT_EQ(g.data, nullptr);
    EXPECT_EQ(g.site, 0u);
    EXPECT_EQ(g.capacity, 0u);
    EXPECT_EQ(g.length, 0u);
    EXPECT_EQ(g.zone, 0u);
    // A freed (zeroed) record can be used again and freed again.
    GrowBuffAppendStr(&g, "again");
    // With capacity 0 the append allocates exactly 5 bytes, and a site of 0 makes GrowBuffEnsure
    // supply its own.
    EXPECT_EQ(Content(g), "again");
    GrowBuffFree(&g);
    // The second call finds a null data pointer and skips the heap.
    GrowBuffFree(&g);
}

TEST(GrowBuffAppendVexalcStr, QuotedLiteral) {
    struct Row {
        int line;
        std::u16string text;
        // Counts characters of the text, not bytes written, and 0 means no limit. With 2, the
        // second row keeps the a and the escaped quote, three bytes between the outer quotes.
        uint32_t maxChars;
        // Characters below 0x200 take three octal digits and the others six, so 0x1FF ends as 777
        // and 0x200 as 001000.
        std::string expected;
        int32_t truncated;
    } const rows[] = {
        {__LINE__, u"a\"b\t\u00E9\u263A", 0, "\"a\\\"b\\t\\351\\023072\"", 0},
        {__LINE__, u"a\"b\t\u00E9\u263A", 2, "\"a\\\"\"", 1},
        {__LINE__, u"", 0, "\"\"", 0},
        {__LINE__, u"", 3, "\"\"", 0},
        {__LINE__, u"abc", 3, "\"abc\"", 0},       // exactly maxChars: whole, not cut
        {__LINE__, u"abcdef", 3, "\"abc\"", 1},     // cut inside a plain run
        {__LINE__, u"ab\ncd", 3, "\"ab\\n\"", 1},
        {__LINE__, u"\r\n\\", 0, "\"\\r\\n\\\\\"", 0},
        {__LINE__, u"\x01\x7F\x1FF\x200\xFFFF", 0, "\"\\001\\177\\777\\001000\\177777\"", 0},
        {__LINE__, u"\x85 \u4E2D", 0, "\"\\205 \\047055\"", 0},
    };
    for (const Row& r : rows) {
        Buffer b(1);
        // Neither 0 nor 1, so a call that leaves the flag unwritten fails the comparison.
        int32_t truncated = -1;
        const std::string packed = Packed(r.text);
        GrowBuffAppendVexalcStr(&b.g, packed.c_str(), r.maxChars, &truncated);
        EXPECT_EQ(Content(b.g), r.expected) << "line " << r.line << ": maxChars " << r.maxChars;
        EXPECT_EQ(truncated, r.truncated) << "line " << r.line;
    }
}

TEST(GrowBuffAppendVexalcStr, AppendsAfterExistingContent) {
    Buffer b(4);
    GrowBuffAppendStr(&b.g, "x=");
    // The opening quote brings the length to 3, so the run of two enlarges the block from 4 to 8
    // in mid-literal. A null flag pointer is allowed.
    GrowBuffAppendVexalcStr(&b.g, "hi", 0, nullptr);
    EXPECT_EQ(Content(b.g), "x=\"hi\"");
}

} // namespace
