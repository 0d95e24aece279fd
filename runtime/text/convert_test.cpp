// convert_test.cpp -- tests of the number, hex and address conversions.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "heap/heap.h"
#include "text/text.h"

namespace {

// Values around every power of ten and of two, and a spread of random ones.
std::vector<uint64_t> Probes() {
    // INT64_MAX + 1 has the bit pattern of INT64_MIN, so a probe cast to signed also reaches the
    // one negative whose magnitude no int64_t can hold.
    std::vector<uint64_t> v = {0, 1, UINT64_MAX, UINT64_MAX - 1, uint64_t(INT64_MAX) + 1};
    // The bound keeps p * 10 within 64 bits: the last pass has p = 10^18 and adds 10^19 - 1, the
    // largest 19-digit number.
    for (uint64_t p = 1; p <= UINT64_MAX / 10; p *= 10) v.insert(v.end(), {p - 1, p, p + 1, p * 10 - 1});
    // The step from 2^32 - 1 to 2^32 matters most here: there utoaLength starts splitting by a
    // billion and PutX64 starts writing a high half.
    for (int b = 0; b < 64; ++b) {
        const uint64_t p = uint64_t(1) << b;
        v.insert(v.end(), {p - 1, p, p + 1});
    }
    // A fixed seed gives the same probes on every run, so a failure can be repeated.
    std::mt19937_64 rng(20090629);
    // The random shift of 0 to 63 bits spreads the values over all lengths; unshifted draws would
    // nearly all have 19 or 20 digits.
    for (int i = 0; i < 2000; ++i) v.push_back(rng() >> (rng() % 64));
    return v;
}

// The decimal and hexadecimal formatters agree with the system's printf.
TEST(Convert, FormattersAgreeWithPrintf) {
    char ours[32], theirs[32];
    // ASSERT leaves the test at the first mismatch, so one broken formatter does not report
    // thousands of probes.
    for (uint64_t v : Probes()) {
        utoa(v, ours);
        snprintf(theirs, sizeof theirs, "%" PRIu64, v);
        ASSERT_STREQ(ours, theirs) << "utoa";
        // Probes above INT64_MAX turn negative in the cast, which is how the unsigned list also
        // covers the minus sign.
        stoa(int64_t(v), ours);
        snprintf(theirs, sizeof theirs, "%" PRId64, int64_t(v));
        ASSERT_STREQ(ours, theirs) << "stoa";
        xtoa(v, ours, 'a');
        snprintf(theirs, sizeof theirs, "%" PRIx64, v);
        ASSERT_STREQ(ours, theirs) << "xtoa a";
        xtoa(v, ours, 'A');
        snprintf(theirs, sizeof theirs, "%" PRIX64, v);
        ASSERT_STREQ(ours, theirs) << "xtoa A";
    }
}

// Width is a minimum and never cuts: 255 at width 1 stays "ff", and a negative width pads nothing.
// The 2^32 row has nine digits of its own, so width 12 adds three zeros, and its low half must
// come out as eight full zeros.
TEST(Convert, HexPadding) {
    struct Row {
        // The checks sit in a shared loop, so each row carries its own line number to identify it
        // in a failure message.
        int line;
        uint64_t value;
        char letter;
        int32_t width;
        const char* want;
    } const rows[] = {
        {__LINE__, 255, 'a', 4, "00ff"},
        {__LINE__, 255, 'a', 1, "ff"},
        {__LINE__, 255, 'A', -3, "FF"},
        {__LINE__, 0, 'a', 3, "000"},
        {__LINE__, 4294967296, 'a', 12, "000100000000"},
        {__LINE__, 0x1234ABCD, 'A', 0, "1234ABCD"},
    };
    for (const Row& r : rows) {
        char out[32];
        xtoapad(r.value, out, r.letter, r.width);
        EXPECT_STREQ(out, r.want) << "line " << r.line;
    }
}

// Fractions are cut. For 1075 the remainder is 51, and 51 * 100 / 1024 gives 4, hence "1.04KB";
// 102399 leaves 1023 over 99KB, and 10230 / 1024 gives 9, hence "99.9KB". TB is the last unit, so
// larger sizes just grow in digits.
TEST(Convert, Sizes) {
    const std::string sep = decimalsep();
    struct Row {
        int line;
        uint64_t size;
        std::string want; // "." stands for the locale's separator
    } const rows[] = {
        {__LINE__, 0, "0B"},
        {__LINE__, 1023, "1023B"},
        {__LINE__, 1024, "1.00KB"},
        {__LINE__, 1536, "1.50KB"},
        {__LINE__, 1034, "1.00KB"}, // cut, not rounded
        {__LINE__, 1075, "1.04KB"},
        {__LINE__, 10752, "10.5KB"},
        {__LINE__, 102399, "99.9KB"},
        {__LINE__, 102400, "100KB"},
        {__LINE__, 1048575, "1023KB"},
        {__LINE__, 1048576, "1.00MB"},
        {__LINE__, uint64_t(5) << 30, "5.00GB"},
        {__LINE__, uint64_t(1) << 40, "1.00TB"},
        {__LINE__, uint64_t(1) << 50, "1024TB"},
        {__LINE__, UINT64_MAX, "16777215TB"},
    };
    for (const Row& r : rows) {
        std::string want = r.want;
        // Rows without a fraction have no dot and stay as written; the separator may be longer
        // than one byte, so it is replaced as a string.
        if (const size_t dot = want.find('.'); dot != std::string::npos) want.replace(dot, 1, sep);
        char out[64];
        ztoa(r.size, out);
        EXPECT_EQ(std::string(out), want) << "line " << r.line << ": ztoa(" << r.size << ")";
    }
}

TEST(Convert, HexDumps) {
    const uint8_t mac[6] = {0, 0x1B, 0x21, 0xA0, 0xFF, 2};
    struct Row {
        int line;
        uint32_t count;
        char separator;
        const char* want;
    } const rows[] = {
        {__LINE__, 6, ':', "00:1B:21:A0:FF:02"},
        {__LINE__, 6, 1, "00 1B 21 A0 FF 02"},
        {__LINE__, 6, 0, "001B21A0FF02"},
        {__LINE__, 1, ':', "00"},
        {__LINE__, 0, ':', ""},
    };
    for (const Row& r : rows) {
        char out[32];
        // The filler makes a missing terminator visible, above all in the row with count 0, where
        // the NUL is the only byte written.
        memset(out, 'z', sizeof out);
        hwtoa(mac, r.count, out, r.separator);
        EXPECT_STREQ(out, r.want) << "line " << r.line;
    }
    char out[32];
    // BinToHex takes the destination before the count, the reverse of hwtoa.
    BinToHex(mac, out, 6);
    EXPECT_STREQ(out, "001B21A0FF02");
}

// Each text goes through all three parsers, which stop at the first byte they cannot use. The
// 20-digit rows show the difference in overflow: atou wraps modulo 2^64, while atox keeps the last
// 16 digits. UINT64_MAX read by atos becomes -1.
TEST(Convert, DecimalAndHexParsers) {
    struct Row {
        int line;
        const char* text;
        uint64_t atou, atox;
        int64_t atos;
    } const rows[] = {
        {__LINE__, "42abc", 42, 0x42abc, 42},
        {__LINE__, "-12x", 0, 0, -12},
        {__LINE__, "+5", 0, 0, 0},
        {__LINE__, " 5", 0, 0, 0},
        {__LINE__, "", 0, 0, 0},
        {__LINE__, "1fG", 1, 31, 1},
        {__LINE__, "18446744073709551615", UINT64_MAX, 0x6744073709551615, -1},
        {__LINE__, "18446744073709551616", 0, 0x6744073709551616, 0}, // wraps
        {__LINE__, "-9223372036854775808", 0, 0, INT64_MIN},
        {__LINE__, "123456789abcdef01", 123456789, 0x23456789abcdef01, 123456789},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(atou(r.text), r.atou) << "line " << r.line << ": atou(\"" << r.text << "\")";
        EXPECT_EQ(atox(r.text), r.atox) << "line " << r.line << ": atox(\"" << r.text << "\")";
        EXPECT_EQ(atos(r.text), r.atos) << "line " << r.line << ": atos(\"" << r.text << "\")";
    }

    uint8_t bytes[8] = {};
    // The fifth digit has no partner, so it is not stored; bytes[2] keeping its initial zero
    // confirms that.
    EXPECT_EQ(BinFromHex(bytes, "0a1B2"), 2u);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x1B);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(BinFromHex(bytes, "x0a"), 0u);
}

TEST(Convert, DottedAddresses) {
    struct Row {
        int line;
        const char* text;
        uint32_t atoinet; // bytes in reading order, first byte highest
        int atoip;        // -1: refused
    } const rows[] = {
        {__LINE__, "192.168.1.10", 0xC0A8010A, 0},
        {__LINE__, "192.168.1.10 trailing", 0xC0A8010A, 0},
        {__LINE__, "192.168.1", 0, -1},
        {__LINE__, "192.168.1.", 0xC0A80100, 0},
        {__LINE__, "1..2.3", 0x01000203, 0},
        {__LINE__, "256.1.1.1", 0x00010101, 0},
        {__LINE__, "1,2.3.4", 0, -1},
        {__LINE__, "0.0.0.0", 0, 0},
        {__LINE__, "00.0..0", 0, 0},
        {__LINE__, "...", 0, 0},
        {__LINE__, "0.0.0.0.", 0, 0},
        {__LINE__, "0.0.0", 0, -1},
        {__LINE__, "0.0.0.0.0", 0, -1},
        {__LINE__, "0.0.0.0x", 0, -1},
        {__LINE__, "", 0, -1},
    };
    for (const Row& r : rows) {
        // Splitting the value by shifts and copying the bytes gives network order whatever the
        // byte order of the host.
        const uint8_t b[4] = {uint8_t(r.atoinet >> 24), uint8_t(r.atoinet >> 16),
                              uint8_t(r.atoinet >> 8), uint8_t(r.atoinet)};
        uint32_t want;
        memcpy(&want, b, 4);
        EXPECT_EQ(atoinet(r.text), want) << "line " << r.line << ": atoinet(\"" << r.text << "\")";
        // The marker value shows whether atoip wrote anything: a refused text must leave the
        // destination alone.
        uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(atoip(r.text, &address), r.atoip) << "line " << r.line << ": atoip(\"" << r.text
                                                    << "\")";
        EXPECT_EQ(address, r.atoip == 0 ? want : 0xDEADBEEF) << "line " << r.line;
    }
}

TEST(Convert, AddressRing) {
    const uint8_t b[4] = {10, 0, 255, 7};
    uint32_t address;
    memcpy(&address, b, 4);
    const char* first = iptoa(address);
    EXPECT_STREQ(first, "10.0.255.7");
    EXPECT_EQ(atoinet(first), address);

    // Each text stays valid for the next 255 calls, from any thread.
    std::vector<std::thread> threads;
    // Three threads of 85 calls make exactly 255, which use up every slot but the one held by
    // first. One more call would overwrite it.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 85; ++i) iptoa(0xFFFFFFFF);
        });
    // All calls must have finished before first is read again, and a std::thread still joinable
    // when destroyed ends the program.
    for (auto& t : threads) t.join();
    EXPECT_STREQ(first, "10.0.255.7");

    // The set compares pointers, not texts, so 256 entries mean 256 different slots. The first
    // call in this loop reuses the slot of first, whose old text is gone from here on.
    std::set<const char*> slots;
    for (int i = 0; i < 256; ++i) slots.insert(iptoa(uint32_t(i)));
    EXPECT_EQ(slots.size(), 256u);
}

// With result 0 the length depends on how the lexer stopped. "12.5" ends normally as a fraction
// and reports all 4 bytes; "1e" fails on the NUL at offset 2 and reports 1, the offset before the
// failing byte. A failure at offset 0 therefore wraps to kNone.
TEST(Convert, NumericLiterals) {
    constexpr uint32_t kNone = UINT32_MAX;
    struct Row {
        int line;
        const char* text;
        int result;
        uint32_t length;
        uint64_t value; // only with result 1
    } const rows[] = {
        {__LINE__, "123abc", 1, 3, 123},
        {__LINE__, "0x1F;", 1, 4, 31},
        {__LINE__, "0XfE", 1, 4, 254},
        {__LINE__, "0755", 1, 4, 493},
        {__LINE__, "0x", 1, 2, 0},
        {__LINE__, "0", 1, 1, 0},
        {__LINE__, "007+", 1, 3, 7},
        {__LINE__, "42 ", 1, 2, 42},
        {__LINE__, "0xE+1", 1, 3, 14},
        {__LINE__, "18446744073709551617", 1, 20, 1}, // wraps without a check
        {__LINE__, "12.5", 0, 4, 0},
        {__LINE__, "1e+5", 0, 4, 0},
        {__LINE__, ".5", 0, 2, 0},
        {__LINE__, "1.2.3", 0, 2, 0},
        {__LINE__, "1e", 0, 1, 0},
        {__LINE__, "019", 0, 2, 0},
        {__LINE__, "0x1.5", 0, 4, 0},
        {__LINE__, "0xx", 0, 1, 0},
        {__LINE__, "-5", 0, kNone, 0},
        {__LINE__, "", 0, kNone, 0},
        {__LINE__, "a1", 0, kNone, 0},
    };
    for (const Row& r : rows) {
        uint32_t length = 0xABCD;
        uint64_t value = 0xABCD;
        EXPECT_EQ(ParseNumber(r.text, &length, &value), r.result)
            << "line " << r.line << ": ParseNumber(\"" << r.text << "\")";
        EXPECT_EQ(length, r.length) << "line " << r.line << ": length of \"" << r.text << "\"";
        // The value is stored only for an integer literal, so the marker must survive every row
        // with result 0.
        EXPECT_EQ(value, r.result ? r.value : 0xABCD) << "line " << r.line << ": value of \"" << r.text << "\"";
        EXPECT_EQ(ParseNumber(r.text, nullptr, nullptr), r.result) << "line " << r.line;
    }
}

// Searching for the NUL itself gives the length, the same answer as for a byte that does not
// occur.
TEST(Convert, ByteStrings) {
    struct Row {
        int line;
        const char* text;
        uint32_t start;
        char ch;
        uint32_t want;
    } const rows[] = {
        {__LINE__, "a=b=c", 2, '=', 3},
        {__LINE__, "a=b=c", 1, '=', 1},
        {__LINE__, "abc", 0, '=', 3},
        {__LINE__, "abc", 3, '=', 3},
        {__LINE__, "abc", 9, '=', 3}, // a start past the end gives the length
        {__LINE__, "abc", 0, 0, 3},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(hstrchrofs(r.text, r.start, r.ch), r.want) << "line " << r.line;
    }

    char area[] = "aaaa";
    // The scan moves one byte at a time over text already changed: "aaaa" becomes "baaa", "bbaa",
    // then "bbba", which makes three replacements where separate matches would give two.
    EXPECT_EQ(BinReplace(reinterpret_cast<uint8_t*>(area), 4, reinterpret_cast<const uint8_t*>("aa"),
                         reinterpret_cast<const uint8_t*>("ba"), 2), 3u);
    EXPECT_STREQ(area, "bbba");
    const auto* x = reinterpret_cast<const uint8_t*>("xyzxyz");
    // A pattern longer than the area must be refused before areaLength - n is computed, since that
    // unsigned difference would wrap.
    EXPECT_EQ(BinReplace(reinterpret_cast<uint8_t*>(area), 4, x, x, 5), 0u);
    EXPECT_EQ(BinReplace(reinterpret_cast<uint8_t*>(area), 4, x, x, 0), 0u);
    EXPECT_EQ(BinReplace(reinterpret_cast<uint8_t*>(area), 0, x, x, 1), 0u);

    char* joined = VxHdlStrCat("data", "/dir", Here(tag::Test));
    EXPECT_STREQ(joined, "data/dir");
    // The block length counts the terminator: 4 + 4 + 1.
    EXPECT_EQ(VxBlockLength(joined, Here(tag::Test)), 9u);
    VxFree(joined, Here(tag::Test));
}

} // namespace
