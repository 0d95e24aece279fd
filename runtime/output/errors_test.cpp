// errors_test.cpp -- tests of the irritant, the failure helper, rperror,
// message lookup and the unscrambler.
#include "output/errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "heap/heap.h"
#include "output/output.h"

namespace {

// Live heap blocks, read from the heading of a heap listing.
int LiveBlocks() {
    FILE* f = tmpfile();
    if (!f) return -1;
    MemoryDump(f, -1, 0, 0);
    rewind(f);
    char line[256] = {};
    const char* got = fgets(line, sizeof line, f);
    fclose(f);
    const char* mark = got ? strstr(line, " total blocks allocated") : nullptr;
    if (!mark) return -1;
    while (mark > line && mark[-1] >= '0' && mark[-1] <= '9') --mark;
    return atoi(mark);
}

// Runs each test with a known irritant state; VMThreadID as the test sets it.
struct Irritants : ::testing::Test {
    void TearDown() override {
        VMThreadID = n_GetThreadId();
        ClearIrritant();
        VMThreadID = 0;
    }
};

TEST_F(Irritants, NothingIsKeptOffTheVMThread) {
    VMThreadID = 0;
    const int before = LiveBlocks();
    ASSERT_GE(before, 0);
    IrritantStr("x");
    IrritantHdl(VxStrDup("handed over", Here(tag::Test)));
    IrritantNum(-5);
    ClearIrritant();
    EXPECT_EQ(irritant, nullptr);
    EXPECT_EQ(LiveBlocks(), before);

    // Another thread's texts are dropped even when VMThreadID names this one.
    VMThreadID = n_GetThreadId();
    std::thread([] { IrritantHdl(VxStrDup("elsewhere", Here(tag::Test))); }).join();
    EXPECT_EQ(irritant, nullptr);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(Irritants, TheVMThreadKeepsOneText) {
    VMThreadID = n_GetThreadId();
    const int before = LiveBlocks();
    IrritantStr("first");
    IrritantStr("second");
    ASSERT_NE(irritant, nullptr);
    EXPECT_STREQ(irritant, "second");
    EXPECT_EQ(LiveBlocks(), before + 1);

    IrritantStr(irritant); // its own text: copied before the old one goes
    EXPECT_STREQ(irritant, "second");
    IrritantHdl(irritant); // the block it already holds
    EXPECT_STREQ(irritant, "second");
    EXPECT_EQ(LiveBlocks(), before + 1);

    IrritantNum(-5);
    EXPECT_STREQ(irritant, "-5");
    IrritantNum(INT64_MIN);
    EXPECT_STREQ(irritant, "-9223372036854775808");
    EXPECT_EQ(LiveBlocks(), before + 1);

    ClearIrritant();
    EXPECT_EQ(irritant, nullptr);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(Irritants, FailRecordsEverything) {
    VMThreadID = n_GetThreadId();
    const SiteId site = Here(tag::Test);
    EXPECT_EQ(Fail("not a dictionary", 69, site), -1);
    EXPECT_EQ(uerrno, 69u);
    EXPECT_EQ(uerrloc, site);
    ASSERT_NE(irritant, nullptr);
    EXPECT_STREQ(irritant, "not a dictionary");
}

std::string g_sunk;
int32_t Capture(const char* text) {
    g_sunk += text;
    return 0;
}

TEST(Errors, RperrorPrintsTheNumber) {
    int32_t (*saved)(const char*) = ConsoleOut;
    ConsoleOut = Capture;
    uerrno = 69;
    g_sunk.clear();
    rperror("open");
    EXPECT_EQ(g_sunk, "open: error 69\n");
    g_sunk.clear();
    rperror(nullptr);
    EXPECT_EQ(g_sunk, ": error 69\n");
    ConsoleOut = saved;
}

TEST(Errors, MessageLookup) {
    const MsgPair table[] = {{2, "not found"}, {13, "denied"}, {0, "Error "}};
    const MsgPair shortPrefix[] = {{0, "E "}};
    const MsgPair longPrefix[] = {{0, "Failure "}};
    const MsgPair noPrefix[] = {{0, nullptr}};
    struct Row {
        int line;
        uint32_t number;
        const MsgPair* table;
        const char* want;
    } const rows[] = {
        {__LINE__, 2, table, "not found"},
        {__LINE__, 13, table, "denied"},
        {__LINE__, 4294967295u, table, "Error 4294967295"},
        {__LINE__, 7, table, "Error 7"},
        {__LINE__, 0, table, "Error "}, // the ending pair is compared as well
        {__LINE__, 7, shortPrefix, "E 7"},
        {__LINE__, 4294967295u, longPrefix, "Failur4294967295"},
        {__LINE__, 7, noPrefix, "7"},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(IntGetMsg(r.number, r.table), r.want) << "line " << r.line;
    }
}

// Scrambles plain text the way the built-in texts are made.
std::string Scramble(const std::string& plain) {
    std::string s = "MARKER:";
    for (char c : plain + "!") s += char(uint8_t(c) ^ kScramble);
    return s;
}

TEST(Errors, Unscrambling) {
    struct Row {
        int line;
        std::string scrambled;
        const char* want;
    } const rows[] = {
        {__LINE__, Scramble("db secret"), "db secret"},
        {__LINE__, Scramble(""), ""},
        {__LINE__, "MARKER:", ""},
        {__LINE__, "MARK", ""}, // shorter than its marker
        {__LINE__, "", ""},
    };
    for (const Row& r : rows) {
        char* plain = GetEncryptedString(r.scrambled.c_str());
        EXPECT_STREQ(plain, r.want) << "line " << r.line;
        VxFree(plain, Here(tag::Test));
    }
}

} // namespace
