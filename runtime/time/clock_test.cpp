// clock_test.cpp -- tests of the clock thread: one thread at a time, a
// counter that follows real time and stops with the thread, the clamps and
// the minute refresh (through a fake wall clock, never the machine's).
#include "time/time.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Running threads of this process named "clock".
int ClockThreads() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "clock") ++count;
    }
    closedir(tasks);
    return count;
}

// Waits up to two seconds for want clock threads (a thread that has just
// ended may still be listed for a moment); returns how many there are.
int SettledClockThreads(int want) {
    const auto deadline = Clock::now() + 2s;
    int count = ClockThreads();
    while (count != want && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        count = ClockThreads();
    }
    return count;
}

void StopAndWait() {
    StopClockThread();
    ASSERT_EQ(SettledClockThreads(0), 0);
}

// Waits until the counter has run for about ms milliseconds of real time;
// returns the real milliseconds and the counter's hundredths.
std::pair<int64_t, uint32_t> CountOver(std::chrono::milliseconds ms) {
    const uint32_t first = TimeCounter;
    const auto start = Clock::now();
    std::this_thread::sleep_for(ms);
    const uint32_t last = TimeCounter;
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return {real.count(), last - first};
}

TEST(ClockThread, StartTwiceGivesOneThread) {
    ASSERT_EQ(StartClockThread(), 0);
    EXPECT_EQ(runtimer, 1);
    EXPECT_EQ(StartClockThread(), 0);
    EXPECT_EQ(SettledClockThreads(1), 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ClockThreads(), 1);
    StopAndWait();
    EXPECT_EQ(runtimer, 0);
}

// A stop followed at once by a start leaves one thread, which counts real
// time once, however often it is repeated.
TEST(ClockThread, StopThenStartAtOnceGivesOneThread) {
    ASSERT_EQ(StartClockThread(), 0);
    for (int i = 0; i < 50; ++i) {
        StopClockThread();
        ASSERT_EQ(StartClockThread(), 0);
    }
    EXPECT_EQ(SettledClockThreads(1), 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ClockThreads(), 1);
    const auto [real, hundredths] = CountOver(1000ms);
    EXPECT_NEAR(int64_t(hundredths) * 10, real, 60) << "a second thread would count twice";
    StopAndWait();
}

TEST(ClockThread, CounterFollowsRealTimeAndStopsWithTheThread) {
    ASSERT_EQ(StartClockThread(), 0);
    std::this_thread::sleep_for(20ms);
    const auto [real, hundredths] = CountOver(1000ms);
    EXPECT_NEAR(int64_t(hundredths) * 10, real, 60);

    const uint32_t atStop = TimeCounter;
    const auto stopped = Clock::now();
    StopAndWait();
    EXPECT_LT(Clock::now() - stopped, 500ms);
    // At most the cycle under way when the flag cleared, and that at most 500 ms.
    EXPECT_LE(TimeCounter - atStop, 50u);
    const uint32_t after = TimeCounter;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(TimeCounter, after);

    // A new start continues from the value it stopped at.
    ASSERT_EQ(StartClockThread(), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_GE(TimeCounter - after, 1u);
    EXPECT_LT(TimeCounter - after, 100u);
    StopAndWait();
}

// ---- Through a fake wall clock ----

std::atomic<uint64_t> fakeMs;
std::atomic<uint32_t> fakeReads;

void FakeClock(timeval* now) {
    const uint64_t ms = fakeMs.load();
    now->tv_sec = time_t(ms / 1000);
    now->tv_usec = suseconds_t(ms % 1000 * 1000);
    fakeReads.fetch_add(1);
}

// Sets the fake clock and waits until the clock thread has counted a whole
// cycle on the new reading: one read may have begun before the setting and
// one may be a time-zone refresh; the fourth follows the cycle's counting.
void SetFakeAndWait(uint64_t ms) {
    fakeMs = ms;
    const uint32_t reads = fakeReads;
    const auto deadline = Clock::now() + 5s;
    while (fakeReads - reads < 4 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GE(fakeReads - reads, 4u) << "the clock thread does not read the clock";
}

struct FakeClockRun {
    FakeClockRun(uint64_t start) {
        fakeMs = start;
        SetWallClock(FakeClock);
    }
    ~FakeClockRun() {
        StopAndWait();
        SetWallClock(nullptr);
    }
};

// Each step moves the wall clock and names what the counter gains: real
// milliseconds with their carry, 5 ms for a step back, at most 500 ms.
TEST(ClockThread, StepsOfTheWallClock) {
    struct Row {
        int line;
        int64_t step;  // milliseconds
        uint32_t gain; // hundredths
    } const rows[] = {
        {__LINE__, 7, 0},        // 7 ms wait in the carry
        {__LINE__, 7, 1},        // 14: one hundredth, 4 ms carried (the 32-bit tick wraps here)
        {__LINE__, 6, 1},        // 10
        {__LINE__, 5, 0},
        {__LINE__, -3600000, 0}, // back an hour: counts 5 ms, into the carry
        {__LINE__, 3600000, 50}, // ahead an hour: half a second
        {__LINE__, 500, 50},
        {__LINE__, 499, 49},
        {__LINE__, 1, 1},
        {__LINE__, 501, 50},
        {__LINE__, -1, 0}, // back 1 ms: 5 ms
        {__LINE__, 5, 1},
    };
    const uint64_t start = (uint64_t(1) << 40) - 12; // the low 32 bits about to wrap
    FakeClockRun run(start);
    ASSERT_EQ(StartClockThread(), 0);
    SetFakeAndWait(start);
    uint64_t ms = start;
    for (const Row& r : rows) {
        const uint32_t before = TimeCounter;
        ms += uint64_t(r.step);
        SetFakeAndWait(ms);
        EXPECT_EQ(TimeCounter - before, r.gain) << "line " << r.line;
    }
}

// The time-zone difference is refreshed once the counter has gone more than
// one minute (6000 hundredths) past the last refresh, not at 6000.
TEST(ClockThread, RefreshesTheTimeZoneAfterAMinute) {
    uint64_t ms = 1246278896000;
    FakeClockRun run(ms);
    ASSERT_EQ(StartClockThread(), 0);
    SetFakeAndWait(ms);
    constexpr int32_t sentinel = 0x7654321;
    TimeZoneDiff = sentinel;
    for (int i = 0; i < 120; ++i) SetFakeAndWait(ms += 500); // 120 x 50 hundredths
    EXPECT_EQ(TimeZoneDiff, sentinel) << "refreshed at 6000";
    SetFakeAndWait(ms += 500);
    EXPECT_NE(TimeZoneDiff, sentinel) << "not refreshed past 6000";
}

// Readers on other threads while the clock thread runs and is stopped and
// started: the shared words are read without a data race (the thread
// sanitizer build checks it), and one thread remains.
TEST(ClockThread, SharedWordsUnderThreads) {
    ASSERT_EQ(StartClockThread(), 0);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            uint32_t last = TimeCounter;
            while (!done) {
                const uint32_t now = TimeCounter;
                EXPECT_LT(now - last, 0x80000000u) << "the counter went back";
                last = now;
                DATE date;
                GetCurrDATE_UTC(&date);
                char stamp[32];
                sprinttime(stamp);
                setuptimezone();
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        StopClockThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
        ASSERT_EQ(StartClockThread(), 0);
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(SettledClockThreads(1), 1);
    StopAndWait();
}

} // namespace
