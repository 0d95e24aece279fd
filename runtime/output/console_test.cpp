// console_test.cpp -- tests of the console sink, the keystroke echo and the banner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/output.h"

namespace {

// Sends standard output to a temporary file for the life of the fixture.
struct StdoutCapture : ::testing::Test {
    // mkstemp replaces the X's in place, so this must be a writable array; TearDown unlinks the
    // resulting name.
    char path[32] = "/tmp/console_testXXXXXX";
    int file = -1;
    int saved = -1;

    void SetUp() override {
        file = mkstemp(path);
        ASSERT_GE(file, 0);
        // Text buffered before the switch would otherwise end up in the file.
        fflush(stdout);
        saved = dup(1);
        dup2(file, 1);
    }
    void TearDown() override {
        Restore();
        close(file);
        unlink(path);
    }
    void Restore() {
        if (saved < 0) return;
        // Must come before dup2, while descriptor 1 is still the file; later, the captured text
        // would go to the real output.
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        saved = -1;
    }
    // Everything that reached the file, without flushing first.
    std::string Written() {
        std::string s;
        char buf[4096];
        ssize_t n;
        // pread leaves the file offset alone. Descriptor 1 shares that offset, so a seek and read
        // here would move the place of the next write.
        for (off_t at = 0; (n = pread(file, buf, sizeof buf, at)) > 0; at += n) s.append(buf, size_t(n));
        return s;
    }
    // Everything written so far.
    std::string Output() {
        fflush(stdout);
        return Written();
    }
};

std::string Packed(std::initializer_list<uint16_t> chars) {
    std::string s;
    char buf[4];
    for (uint16_t c : chars) s.append(buf, size_t(UniPack(buf, c) - buf));
    return s;
}

TEST_F(StdoutCapture, SinkWritesUtf8WithBreaks) {
    struct Row {
        int line;
        std::string packed;
        std::string want;
    } const rows[] = {
        {__LINE__, "a<br>b", "a\nb"},
        {__LINE__, "a<BR>b", "a<BR>b"},
        {__LINE__, "<br><br", "\n<br"},
        {__LINE__, Packed({0xE9, 0x3042, 0x09, 0x4E2D}), "\xC3\xA9\xE3\x81\x82\t\xE4\xB8\xAD"},
        {__LINE__, "cut\x9F", "cut"}, // a sequence cut by the end stops there
        {__LINE__, "", ""},
    };
    std::string want;
    for (const Row& r : rows) {
        // The file keeps growing over the rows, so each row compares only what lies past this
        // size.
        const size_t before = Output().size();
        EXPECT_EQ(DefaultConsoleOut(r.packed.c_str()), 0) << "line " << r.line;
        EXPECT_EQ(Output().substr(before), r.want) << "line " << r.line;
    }
}

// A text far longer than the sink's piece still comes out whole.
TEST_F(StdoutCapture, SinkWritesLongTexts) {
    std::string packed, want;
    for (int i = 0; i < 50000; ++i) {
        packed += Packed({0x3042}) + "<br>";
        // 0x3042 becomes 0xE0+3, 0x80+1, 0x80+2, that is E3 81 82. With the line feed each round
        // gives 4 bytes, 200000 in all, more than the sink's buffer of 3*65536+5 = 196613, so it
        // has to be written out midway.
        want += "\xE3\x81\x82\n";
    }
    EXPECT_EQ(DefaultConsoleOut(packed.c_str()), 0);
    EXPECT_TRUE(Output() == want);
}

TEST_F(StdoutCapture, EchoHidesVisibleBytesInPasswordMode) {
    struct Row {
        int line;
        int32_t mode;
        int ch;
        const char* want;
    } const rows[] = {
        {__LINE__, 0, 'x', "x"}, {__LINE__, 1, 'x', "*"},   {__LINE__, 1, ' ', " "},
        {__LINE__, 1, 8, "\b"},  {__LINE__, 1, 0xE9, "*"},  {__LINE__, 0, 0xE9, "\xE9"},
    };
    for (const Row& r : rows) {
        const size_t before = Output().size();
        passwd = r.mode;
        EXPECT_EQ(putch(r.ch), 0) << "line " << r.line;
        passwd = 0;
        // Output would flush by itself and so hide a byte that putch had left in the buffer.
        EXPECT_EQ(Written().substr(before), r.want) << "line " << r.line; // flushed by putch
    }
}

std::vector<std::string> g_calls;
int Record(const char* text) {
    // Copied, because PrintBanner builds lines in local arrays that are gone once it returns.
    g_calls.emplace_back(text);
    // Results run 10, 20, 30, so the banner's 30 can only come from its third call.
    return int(g_calls.size()) * 10;
}

TEST(Banner, TitleAndTwoNotices) {
    g_calls.clear();
    EXPECT_EQ(PrintBanner(Record, "setup"), 30);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0], "Kavrion setup v.5.1.1.0 (054.82)\n");
    const std::string date = __DATE__;
    const std::string year = date.substr(date.rfind(' ') + 1);
    for (int i = 1; i <= 2; ++i) {
        const std::string& notice = g_calls[size_t(i)];
        EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 2) << notice;
        EXPECT_EQ(notice.back(), '\n') << notice;
    }
    EXPECT_TRUE(g_calls[2].ends_with(year + ".\n")) << g_calls[2];

    // A name too long for the line is cut, and the line still ends as it should.
    g_calls.clear();
    // The line holds 255 characters: 8 for "Kavrion " and 20 for the tail leave 227 of the 1000
    // n's.
    const std::string longName(1000, 'n');
    PrintBanner(Record, longName.c_str());
    EXPECT_TRUE(g_calls[0].starts_with("Kavrion nnn")) << g_calls[0];
    EXPECT_TRUE(g_calls[0].ends_with("n v.5.1.1.0 (054.82)\n")) << g_calls[0];
}

std::string g_sunk;
int32_t Sink(const char* text) {
    g_sunk = text;
    // Differs from the 0 of DefaultConsoleOut, which shows that the replaced sink was the one
    // called.
    return 5;
}

TEST(Sink, HandleGoesToTheCurrentSink) {
    int32_t (*saved)(const char*) = ConsoleOut;
    ConsoleOut = Sink;
    // An array on the stack, so the test also relies on ConsoleOutHdl not freeing its argument.
    char block[] = "held by the caller";
    EXPECT_EQ(ConsoleOutHdl(block), 5);
    ConsoleOut = saved;
    EXPECT_EQ(g_sunk, block);
}

} // namespace
