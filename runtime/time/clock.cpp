// clock.cpp -- the clock thread: a steady count of hundredths of a second
// that the wall clock cannot set back, and the minute refresh of the time
// zone.
#include "time/time.h"

#include <pthread.h>

#include <mutex>

#include "thread/thread.h"

std::atomic<uint32_t> TimeCounter{0};
std::atomic<int32_t> runtimer{0};

namespace {

constexpr uint32_t kCycleMs = 5;
constexpr int32_t kMaxCycleMs = 500;      // a jump ahead counts at most this much
constexpr uint32_t kRefreshTicks = 6000;  // one minute in hundredths

// Start and stop run under this lock.
std::mutex startStop;
// Clock threads between their creation and the end of their loop: 0 or 1.
// The threads are detached, so an ended thread leaves nothing to reclaim.
std::atomic<int32_t> clockThreads{0};

void* ClockThreadBody(void*) {
    pthread_setname_np(pthread_self(), "clock"); // what ps, top and gdb show
    clockmain();
    clockThreads.fetch_sub(1); // the last touch of shared state
    return nullptr;
}

} // namespace

int StartClockThread() {
    setuptimezone();
    const std::lock_guard lock(startStop);
    if (runtimer.load(std::memory_order_relaxed) != 0) return 0;
    // A stopped thread may still be in its last cycle: let it finish, or it
    // would see the flag set again and count alongside the new one.
    while (clockThreads.load() != 0) n_Sleep(1);
    runtimer.store(1, std::memory_order_relaxed);
    clockThreads.store(1);
    ThreadHandle thread;
    if (n_CreateThread(&thread, "clock", ClockThreadBody, nullptr, kThreadDetached) != 0) {
        clockThreads.store(0);
        runtimer.store(0, std::memory_order_relaxed); // so that a later start tries again
        return -1;
    }
    return 0;
}

void StopClockThread() {
    const std::lock_guard lock(startStop);
    runtimer.store(0, std::memory_order_relaxed);
}

int clockmain() {
    uint32_t lastRefresh = TimeCounter.load(std::memory_order_relaxed);
    uint32_t previous = GetTickCount();
    uint32_t carry = 0; // milliseconds not yet counted, below 10
    while (runtimer.load(std::memory_order_relaxed) != 0) {
        n_Sleep(kCycleMs);
        const uint32_t now = GetTickCount();
        int32_t elapsed = int32_t(carry + (now - previous));
        previous = now;
        if (elapsed < 0)
            elapsed = int32_t(kCycleMs); // the wall clock went back
        else if (elapsed > kMaxCycleMs)
            elapsed = kMaxCycleMs; // it jumped ahead, or this thread was held up
        const uint32_t ticks = uint32_t(elapsed) / 10;
        const uint32_t counter = TimeCounter.fetch_add(ticks, std::memory_order_relaxed) + ticks;
        carry = uint32_t(elapsed) % 10;
        if (counter - lastRefresh > kRefreshTicks) {
            setuptimezone();
            lastRefresh = counter;
        }
    }
    return 0;
}
