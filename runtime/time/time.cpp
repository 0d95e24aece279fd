// time.cpp -- the wall clock: millisecond timers, the current local and UTC
// time, the time-zone difference and the local-time stamp of logs and dumps.
#include "time/time.h"

#include <sys/time.h>

#include <ctime>

std::atomic<int32_t> TimeZoneDiff{0};

namespace {

std::atomic<WallClock> wallClock{nullptr};

timeval ReadWallClock() {
    timeval now;
    if (const WallClock clock = wallClock.load(std::memory_order_relaxed))
        clock(&now);
    else
        gettimeofday(&now, nullptr);
    return now;
}

// The current local time; false when it cannot be converted. The re-entrant
// conversion, so threads share no result.
bool LocalNow(tm* local) {
    const time_t now = ReadWallClock().tv_sec;
    return localtime_r(&now, local) != nullptr;
}

} // namespace

void SetWallClock(WallClock clock) {
    wallClock.store(clock, std::memory_order_relaxed);
}

uint64_t GetTimer() {
    const timeval now = ReadWallClock();
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_usec) / 1000;
}

uint32_t GetTickCount() {
    return uint32_t(GetTimer());
}

int GetCurrDATE(DATE* date) {
    tm local;
    if (!LocalNow(&local)) return -1;
    *date = EncodeDATE(uint32_t(local.tm_year + 1900), uint32_t(local.tm_mon + 1),
                       uint32_t(local.tm_mday), uint32_t(local.tm_hour), uint32_t(local.tm_min),
                       uint32_t(local.tm_sec));
    return 0;
}

int GetCurrDATE_UTC(DATE* date) {
    const int result = GetCurrDATE(date);
    if (result == 0) *date += DATE(int64_t(TimeZoneDiff.load(std::memory_order_relaxed)));
    return result;
}

// The library's offset east of UTC already includes the daylight-saving
// shift, whatever its size (half an hour on Lord Howe Island).
void setuptimezone() {
    tm local;
    if (LocalNow(&local)) TimeZoneDiff.store(int32_t(-local.tm_gmtoff), std::memory_order_relaxed);
}

// Formats the current local time into out (32 bytes) as "[%Y/%m/%d %H:%M:%S] ";
// returns the length written, 0 (and an empty text) when the clock could not
// be converted.
int sprinttime(char* out) {
    tm local;
    size_t length = 0;
    if (LocalNow(&local)) length = strftime(out, 32, "[%Y/%m/%d %H:%M:%S] ", &local);
    if (length == 0) out[0] = 0;
    return int(length);
}
