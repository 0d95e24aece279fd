// format_test.cpp -- tests of the format engine: directives, limits, hostile
// formats and argument lists, and the log path through the sink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/output.h"
#include "text/text.h"

namespace {

template <class... A> std::vector<FmtArg> Args(const A&... a) { return {MakeFmtArg(a)...}; }

std::string Format(const char* format, const std::vector<FmtArg>& args) {
    std::vector<char> dest(kLogMax + 1, '\x7F');
    vslogf(dest.data(), format, FmtArgs(args.data(), args.size()));
    return dest.data();
}

struct Row {
    int line;
    const char* format;
    std::vector<FmtArg> args;
    std::string want;
};

void Check(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        EXPECT_EQ(Format(r.format, r.args), r.want)
            << "line " << r.line << ": format \"" << (r.format ? r.format : "(null)") << "\"";
    }
}

const uint8_t kIp[4] = {192, 168, 1, 10};
const uint8_t kZeroIp[4] = {};
const uint8_t kMac[6] = {0x00, 0x1B, 0x21, 0xA0, 0xFF, 0x02};
const char kBase[] = "head:tail";

TEST(Format, Directives) {
    const int64_t big = int64_t(1) << 40;
    Check({
        {__LINE__, "%2d) %s\n", Args(3, "English"), " 3) English\n"},
        {__LINE__, "%08x", Args(0xBEEF), "0000beef"},
        {__LINE__, "%X", Args(255), "ff"},
        {__LINE__, "%-5s|", Args("ab"), "ab   |"},
        {__LINE__, "%05d", Args(-42), "00-42"},
        {__LINE__, "%-05d|", Args(7), "70000|"},
        {__LINE__, "%lld", Args(big), "1099511627776"},
        {__LINE__, "%I64u", Args(big), "1099511627776"},
        {__LINE__, "%llx", Args(uint64_t(0x123456789A)), "123456789a"},
        {__LINE__, "%lld", Args(INT64_MIN), "-9223372036854775808"},
        {__LINE__, "%ld", Args(5), "%d"},
        {__LINE__, "%%", Args(), "%"},
        {__LINE__, "%f|%5q", Args(), "%|    %"},
        {__LINE__, "a~b", Args(), "a\nb"},
        {__LINE__, "50%~", Args(), "50%"},
        {__LINE__, "%c", Args(0x141), "A"},
        {__LINE__, "[%c]", Args(0x100), "[]"},
        {__LINE__, "%3c|", Args('x'), "  x|"},
        {__LINE__, "%H", Args(kBase, 5), "tail"},
        {__LINE__, "%S %h", Args("one", "two"), "one two"},
        {__LINE__, "%D %U", Args(-1, -1), "-1 4294967295"},
        // Packed characters whose second or third byte is "~" or "%" (U+307E,
        // U+4E25) are copied whole; a lead byte cut by the end ends the text.
        {__LINE__, "\x18\x7e%s\x9f\x4e\x25~", Args("x"), "\x18\x7ex\x9f\x4e\x25\n"},
        {__LINE__, "\x0c\x09%d\x80\x25", Args(4), "\x0c\x09" "4\x80\x25"},
        {__LINE__, "ab\x9f\x4e", Args(), "ab"},
        // 32-bit directives take the low 32 bits of a wider argument.
        {__LINE__, "%d", Args(int64_t(0x1FFFFFFFF)), "-1"},
        {__LINE__, "%u", Args(uint64_t(0x100000005)), "5"},
        {__LINE__, "%x", Args(-1), "ffffffff"},
        {__LINE__, "%llx", Args(-1), "ffffffffffffffff"},
        // The format ends inside a directive: "%" and the end.
        {__LINE__, "ab%", Args(1), "ab%"},
        {__LINE__, "ab%ll", Args(1), "ab%"},
        {__LINE__, "ab%I64", Args(1), "ab%"},
        {__LINE__, "ab%-08", Args(1), "ab%"},
        {__LINE__, "%I6d", Args(1), "%6d"},
        {__LINE__, "", Args(), ""},
        {__LINE__, nullptr, Args(), ""},
    });
}

TEST(Format, ExtendedDirectives) {
    const uint64_t tb = uint64_t(1) << 40;
    const std::string sep = decimalsep();
    const uint64_t date = 1246278896; // 2009-06-29 12:34:56
    Check({
        {__LINE__, "%T %t", Args(date, date), "2009/06/29 12:34:56"},
        {__LINE__, "%12T|", Args(date), "  2009/06/29|"},
        {__LINE__, "%-10t|", Args(date), "12:34:56  |"},
        {__LINE__, "%012T|%-010t|", Args(date, date), "002009/06/29|12:34:5600|"},
        {__LINE__, "%llT %I64t", Args(date, date), "2009/06/29 12:34:56"},
        // Any integer is a DATE, widened as it was passed.
        {__LINE__, "%T %t", Args(29107, 29107u), "1970/01/01 08:05:07"},
        {__LINE__, "%t", Args(int64_t(date)), "12:34:56"},
        {__LINE__, "%t", Args(-1), "07:00:15"}, // 2^64 - 1 seconds
        {__LINE__, "%t", Args(uint32_t(-1)), "06:28:15"}, // 2^32 - 1 seconds
        {__LINE__, "%P", Args(kIp), "192.168.1.10"},
        {__LINE__, "%p", Args(kZeroIp), "0.0.0.0"},
        {__LINE__, "%W", Args(kMac), "00:1B:21:A0:FF:02"},
        {__LINE__, "%w|%x", Args(kMac, 0xab), "00:1B:21:A0:FF:02|ab"},
        {__LINE__, "%Z", Args(1536), "1" + sep + "50KB"},
        {__LINE__, "%llZ", Args(tb), "1" + sep + "00TB"},
        {__LINE__, "%Z", Args(tb), "0B"}, // 32 bits without the size mark
        {__LINE__, "%Z", Args(0), "0B"},
        {__LINE__, "%g", Args(0x109D0026u), "C0N:38"},
        {__LINE__, "%08g", Args(0x109D0026u), "00C0N:38"},
        // The size mark changes nothing but "Z": these read their usual argument.
        {__LINE__, "%llg %I64P %llW", Args(uint64_t(0x1109D0026), kIp, kMac),
         "C0N:38 192.168.1.10 00:1B:21:A0:FF:02"},
        {__LINE__, "%-14p|%14P|", Args(kIp, kZeroIp), "192.168.1.10  |       0.0.0.0|"},
        {__LINE__, "%K", Args(0), "kono"},
        {__LINE__, "%K", Args(0x12345678), "pirudpdm"},
        {__LINE__, "%K|%K", Args(-1, 0x80000000u), "jeri|bononono"},
        {__LINE__, "%llK", Args(int64_t(0x100000001)), "koni"}, // the low 32 bits, mark or not
        {__LINE__, "%10K|%-6K|%06K", Args(0x10000, 1, 1), "     prono|koni  |00koni"},
        {__LINE__, "%k", Args(0x1234), "piru"},
        {__LINE__, "%k", Args(0x51234), "piru"},
        {__LINE__, "%I64k %d", Args(0xFFFF, 7), "jeri 7"},
        {__LINE__, "%-05k|", Args(0xABCD), "vptt0|"},
        {__LINE__, "%s=%K (%k) %u", Args("id", 0x1234, 0x1234, 9u), "id=piru (piru) 9"},
    });
}

// The date and word directives read one argument each, size mark or not, so
// the arguments after them stay in step.
TEST(Format, ExtendedDirectivesKeepArgumentsInStep) {
    EXPECT_EQ(Format("%llT %I64t %llK %llk|%d", Args(uint64_t(1246278896), 1, 2, 3, 4)),
              "2009/06/29 00:00:01 kona kong|4");
}

// Formats are data: a directive never reads past the list, and an argument of
// the wrong kind gives the empty text while keeping the rest in step.
TEST(Format, HostileFormatsPrintSafely) {
    int local = 0;
    Check({
        {__LINE__, "%s %s %d %x %c %H %P %W %Z %g|", Args("one"), "one" + std::string(9, ' ') + "|"},
        {__LINE__, "[%s]", Args(42), "[]"},
        {__LINE__, "[%s]", Args(nullptr), "[]"},
        {__LINE__, "[%d]", Args(&local), "[]"},
        {__LINE__, "[%u|%x|%c|%Z|%g|%K|%k|%T|%t]",
         Args(&local, &local, &local, &local, &local, &local, "x", &local, "y"), "[||||||||]"},
        {__LINE__, "[%K%k%T%t]%d", Args(nullptr, nullptr, nullptr, nullptr, 5), "[]5"},
        {__LINE__, "[%P|%W]", Args(7, 8), "[|]"},
        {__LINE__, "[%5s]%d", Args(1, 2), "[     ]2"},
        {__LINE__, "[%H]%d", Args(kBase, "x", 3), "[]3"},
        {__LINE__, "[%H]%d", Args(nullptr, 0, 3), "[]3"},
        {__LINE__, "%99999999999999999999999d|", Args(1), std::string(kLogMax, ' ')},
    });
}

TEST(Format, ConversionTextIsCutAt4096Bytes) {
    const std::string text(5000, 'q');
    EXPECT_EQ(Format("%s", Args(text.c_str())), std::string(4096, 'q'));

    // A cut never splits a character: 4095 bytes, then a two-byte character
    // that would straddle the cut, which is dropped whole.
    std::string packed(4095, 'q');
    char ch[4];
    packed.append(ch, size_t(UniPack(ch, 0x3042) - ch));
    packed += "tail";
    EXPECT_EQ(Format("%s\n", Args(packed.c_str())), std::string(4095, 'q') + "\n");
}

TEST(Format, OutputStopsAtTheLimit) {
    const std::string k(1000, 'k');
    const char* s = k.c_str();
    // 17 conversions of 1000 bytes: the 17th would pass the limit, so the
    // output holds the first 16 and ends there.
    std::string got = Format("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s after",
                             Args(s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s));
    EXPECT_EQ(got.size(), 16000u);

    // Literal text and padding stop at the 16384th byte.
    const std::string longFormat(kLogMax + 100, 'L');
    EXPECT_EQ(Format(longFormat.c_str(), {}), std::string(kLogMax, 'L'));
    EXPECT_EQ(Format("%20000d", Args(5)), std::string(kLogMax, ' '));
    EXPECT_EQ(Format("%-20000d", Args(5)), "5" + std::string(kLogMax - 1, ' '));
    const std::string tildes(kLogMax + 10, '~');
    EXPECT_EQ(Format(tildes.c_str(), {}), std::string(kLogMax, '\n'));

    // A conversion that fits exactly is kept; one byte more is not.
    const std::string fill(kLogMax - 3, 'f');
    EXPECT_EQ(Format((fill + "%d").c_str(), Args(123)), fill + "123");
    EXPECT_EQ(Format((fill + "%d").c_str(), Args(1234)), fill);

    // Nothing is written past the terminator.
    std::vector<char> dest(kLogMax + 1 + 16, '\x7F');
    vslogf(dest.data(), longFormat.c_str(), {});
    EXPECT_EQ(dest[kLogMax], 0);
    for (size_t i = kLogMax + 1; i < dest.size(); ++i) ASSERT_EQ(dest[i], '\x7F') << "byte " << i;
}

// Captures what the sink receives.
std::string g_sunk;
int32_t Capture(const char* text) {
    g_sunk += text;
    return 77;
}

struct SinkFixture : ::testing::Test {
    int32_t (*saved)(const char*) = ConsoleOut;
    void SetUp() override {
        g_sunk.clear();
        ConsoleOut = Capture;
    }
    void TearDown() override { ConsoleOut = saved; }
};

TEST_F(SinkFixture, LogfFormatsIntoLogbuffAndReturnsTheSinkResult) {
    EXPECT_EQ(Logf("%s has %u files~", "dir", 3u), 77);
    EXPECT_EQ(g_sunk, "dir has 3 files\n");
    EXPECT_STREQ(logbuff, "dir has 3 files\n");
    EXPECT_EQ(Logf("plain\n"), 77);
    EXPECT_EQ(g_sunk, "dir has 3 files\nplain\n");
}

} // namespace
