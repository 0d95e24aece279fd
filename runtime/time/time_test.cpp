// time_test.cpp -- tests of the wall-clock readings: timers, the current
// local and UTC time, the time-zone difference and the time stamp. Each time
// zone is tried in a forked child, so the test process keeps its own.
#include "time/time.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace {

timeval fakeNow;

void FakeClock(timeval* now) {
    *now = fakeNow;
}

// Runs check in a child whose TZ is zone; returns what check reported (empty
// when all was well) or why the child failed.
std::string InZone(const char* zone, const std::function<std::string()>& check) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        setenv("TZ", zone, 1);
        tzset();
        const std::string report = check();
        if (write(fds[1], report.data(), report.size()) != ssize_t(report.size())) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child failed)";
    return report;
}

std::string Stamp(const tm& local) {
    char text[32];
    strftime(text, sizeof text, "[%Y/%m/%d %H:%M:%S] ", &local);
    return text;
}

TEST(Timer, MillisecondsOfTheWallClock) {
    struct Row {
        int line;
        timeval now;
        uint64_t timer;
    } const rows[] = {
        {__LINE__, {1, 234567}, 1234},
        {__LINE__, {0, 999}, 0},
        {__LINE__, {1246278896, 999999}, 1246278896999},
        {__LINE__, {5000000000, 1000}, 5000000000001}, // beyond 32 bits
    };
    for (const Row& r : rows) {
        fakeNow = r.now;
        SetWallClock(FakeClock);
        EXPECT_EQ(GetTimer(), r.timer) << "line " << r.line;
        EXPECT_EQ(GetTickCount(), uint32_t(r.timer)) << "line " << r.line;
        SetWallClock(nullptr);
    }
    timeval before, after;
    gettimeofday(&before, nullptr);
    const uint64_t timer = GetTimer();
    gettimeofday(&after, nullptr);
    EXPECT_GE(timer, uint64_t(before.tv_sec) * 1000 + uint64_t(before.tv_usec) / 1000);
    EXPECT_LE(timer, uint64_t(after.tv_sec) * 1000 + uint64_t(after.tv_usec) / 1000);
}

// TimeZoneDiff, the local and UTC DATE and the stamp at a winter and a summer
// moment agree with the C library and with the zone's known offsets, also
// where the daylight-saving shift is 30 minutes (Lord Howe Island).
TEST(TimeZone, DifferenceAndCurrentDatesPerZone) {
    const time_t january = 1705320000; // 2024-01-15 12:00:00 UTC
    const time_t july = 1721044800;    // 2024-07-15 12:00:00 UTC
    struct Row {
        int line;
        const char* zone;
        time_t moment;
        int32_t diff; // seconds west of Greenwich at that moment
    } const rows[] = {
        {__LINE__, "UTC", january, 0},
        {__LINE__, "Europe/Paris", january, -3600},
        {__LINE__, "Europe/Paris", july, -7200},
        {__LINE__, "America/St_Johns", january, 12600},
        {__LINE__, "America/St_Johns", july, 9000},
        {__LINE__, "Asia/Kolkata", july, -19800},
        {__LINE__, "Australia/Lord_Howe", january, -39600}, // summer: +11:00
        {__LINE__, "Australia/Lord_Howe", july, -37800},    // winter: +10:30
    };
    for (const Row& r : rows) {
        const std::string report = InZone(r.zone, [&] {
            std::ostringstream out;
            fakeNow = {r.moment, 500000};
            SetWallClock(FakeClock);
            tm local;
            localtime_r(&r.moment, &local);
            const time_t localSeconds = timegm(&local);
            setuptimezone();
            if (TimeZoneDiff != r.diff) out << "TimeZoneDiff " << TimeZoneDiff << ", known " << r.diff;
            if (TimeZoneDiff != r.moment - localSeconds)
                out << " TimeZoneDiff " << TimeZoneDiff << ", C library " << r.moment - localSeconds;
            DATE date = 0;
            if (GetCurrDATE(&date) != 0 || date != DATE(localSeconds))
                out << " GetCurrDATE " << date << ", wanted " << localSeconds;
            if (GetCurrDATE_UTC(&date) != 0 || date != DATE(r.moment))
                out << " GetCurrDATE_UTC " << date << ", wanted " << r.moment;
            char stamp[32];
            const int length = sprinttime(stamp);
            if (stamp != Stamp(local) || length != 22)
                out << " sprinttime '" << stamp << "', wanted '" << Stamp(local) << "'";
            return out.str();
        });
        EXPECT_EQ(report, "") << "line " << r.line << ", " << r.zone;
    }
}

// On the real clock, in every zone: GetCurrDATE_UTC is the time of the call
// once setuptimezone has run, and the stamp is the local time of the call.
TEST(TimeZone, RealClock) {
    for (const char* zone : {"UTC", "Europe/Paris", "America/St_Johns", "Australia/Lord_Howe"}) {
        const std::string report = InZone(zone, [] {
            std::ostringstream out;
            setuptimezone();
            const time_t before = time(nullptr);
            DATE date = 0;
            const int result = GetCurrDATE_UTC(&date);
            char stamp[32];
            sprinttime(stamp);
            const time_t after = time(nullptr) + 1; // time() may lag the precise clock
            if (result != 0 || date < DATE(before) || date > DATE(after))
                out << "GetCurrDATE_UTC " << date << " outside " << before << ".." << after;
            tm first, last;
            localtime_r(&before, &first);
            localtime_r(&after, &last);
            if (!std::regex_match(stamp, std::regex(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\] )")) ||
                stamp < Stamp(first) || stamp > Stamp(last))
                out << " sprinttime '" << stamp << "' outside '" << Stamp(first) << "'..";
            return out.str();
        });
        EXPECT_EQ(report, "") << zone;
    }
}

} // namespace
