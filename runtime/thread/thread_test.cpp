// thread_test.cpp -- tests of threads, mutexes, events and sleeping.
#include "thread/thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Generous slack for a loaded machine: waits may end late, never early.
constexpr int64_t kLateMs = 1500;

// Rounds down to whole milliseconds. The start is taken before the call under test computes its
// deadline, so a wait that lasts its full time still reads as at least that many.
int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Gives each test a fresh event with a clear flag. A test that starts threads must join them
// before it returns, because TearDown destroys the event's condition variable and mutex.
struct EventFixture : ::testing::Test {
    Event event;
    void SetUp() override { ASSERT_EQ(n_CreateEvent(&event), 0); }
    void TearDown() override { EXPECT_EQ(n_DeleteEvent(&event), 0); }
};

TEST_F(EventFixture, SettingBeforeTheWaitIsKeptAndConsumedOnce) {
    ASSERT_EQ(n_SetEvent(&event), 0);
    ASSERT_EQ(n_SetEvent(&event), 0); // a second setting counts as the same one
    auto start = Clock::now();
    EXPECT_EQ(n_WaitForEvent(&event, 100), 1);
    // Half the timeout, so a wait that slept to its deadline and only then noticed the flag would
    // fail although it returns 1.
    EXPECT_LT(MsSince(start), 50) << "a kept setting must end the wait at once";

    start = Clock::now();
    // The flag is 0 or 1, not a count: the first wait cleared both settings, so this one runs to
    // its deadline.
    EXPECT_EQ(n_WaitForEvent(&event, 100), 0);
    const int64_t waited = MsSince(start);
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 100 + kLateMs);
}

TEST_F(EventFixture, NegativeTimeoutDoesNotWait) {
    auto start = Clock::now();
    // The deadline lies 5 ms in the past, which may borrow a second: at 10 s + 2000000 ns the sum
    // is -3000000 ns and becomes 9 s + 997000000 ns. The timed wait then times out at once.
    EXPECT_EQ(n_WaitForEvent(&event, -5), 0);
    EXPECT_LT(MsSince(start), 50);
    n_SetEvent(&event);
    // The flag is tested before the deadline matters, so a kept setting is consumed even when no
    // waiting is allowed.
    EXPECT_EQ(n_WaitForEvent(&event, -5), 1);
}

TEST_F(EventFixture, UnlimitedWaitEndsWhenAnotherThreadSets) {
    struct Shared {
        Event* event;
        // -1 is neither result of n_WaitForEvent, so it shows that the waiter has not returned
        // yet.
        std::atomic<int> result{-1};
    } shared{&event};
    ThreadHandle waiter;
    ASSERT_EQ(n_CreateThread(
                  &waiter, "waiter",
                  [](void* arg) -> void* {
                      auto* s = static_cast<Shared*>(arg);
                      s->result = n_WaitForEvent(s->event, 0);
                      return nullptr;
                  },
                  &shared, 0),
              0);
    // Gives the waiter time to block. If it is slower than this the test still passes, since the
    // setting is kept until it waits.
    n_Sleep(50);
    EXPECT_EQ(shared.result.load(), -1) << "the waiter returned before the event was set";
    n_SetEvent(&event);
    EXPECT_EQ(n_JoinThread(waiter), 0);
    EXPECT_EQ(shared.result.load(), 1);
}

TEST_F(EventFixture, OneSettingWakesOneOfTwoWaiters) {
    struct Shared {
        Event* event;
        std::atomic<int> started{0};
        std::atomic<int> sum{0};
    } shared{&event};
    auto wait = [](void* arg) -> void* {
        auto* s = static_cast<Shared*>(arg);
        ++s->started;
        // The timeout lets the waiter that gets no setting finish with 0, so both threads can be
        // joined.
        s->sum += n_WaitForEvent(s->event, 700);
        return nullptr;
    };
    ThreadHandle a, b;
    ASSERT_EQ(n_CreateThread(&a, "a", wait, &shared, 0), 0);
    ASSERT_EQ(n_CreateThread(&b, "b", wait, &shared, 0), 0);
    // The counter rises just before each wait starts, so the further 50 ms sleep is what lets both
    // threads actually block.
    while (shared.started < 2)
        n_Sleep(1);
    n_Sleep(50);
    n_SetEvent(&event);
    n_JoinThread(a);
    n_JoinThread(b);
    // One waiter adds 1 and the other 0. A sum of 2 would mean the setting was consumed twice, 0
    // that it was lost.
    EXPECT_EQ(shared.sum.load(), 1);
}

// Waits of about the asked time; 999 ms nearly always carries into the next
// second, the case that a deadline without carry gets wrong.
TEST(Sleep, LastsAboutTheAskedTime) {
    struct Row {
        // Source line of the row, printed on failure to tell which duration went wrong.
        int line;
        uint32_t ms;
    };
    const Row rows[] = {
        {__LINE__, 0}, {__LINE__, 1}, {__LINE__, 250}, {__LINE__, 999}, {__LINE__, 1500}};
    for (const Row& row : rows) {
        auto start = Clock::now();
        n_Sleep(row.ms);
        const int64_t slept = MsSince(start);
        EXPECT_GE(slept, int64_t(row.ms))
            << "row at line " << row.line << ": n_Sleep(" << row.ms << ")";
        EXPECT_LT(slept, int64_t(row.ms) + kLateMs)
            << "row at line " << row.line << ": n_Sleep(" << row.ms << ")";
    }
}

TEST_F(EventFixture, TimedWaitOnAnEventNeverSetLastsAboutTheTimeout) {
    auto start = Clock::now();
    // Needs both a whole second and a carry: from a clock at 600000000 ns, adding 999 ms gives
    // 1599000000 ns, so the deadline is 2 s later at 599000000 ns.
    EXPECT_EQ(n_WaitForEvent(&event, 1999), 0);
    const int64_t waited = MsSince(start);
    EXPECT_GE(waited, 1999);
    EXPECT_LT(waited, 1999 + kLateMs);
}

TEST(Threads, JoinableThreadRunsAndIsJoined) {
    std::atomic<int> ran{0};
    ThreadHandle t;
    ASSERT_EQ(n_PrepareThread(), 0);
    ASSERT_EQ(n_CreateThread(
                  &t, "worker",
                  [](void* arg) -> void* {
                      static_cast<std::atomic<int>*>(arg)->store(1);
                      return nullptr;
                  },
                  &ran, 0),
              0);
    EXPECT_EQ(n_JoinThread(t), 0);
    EXPECT_EQ(ran.load(), 1);
    n_CloseThread(t);
}

TEST(Threads, DetachedFlagGivesADetachedThread) {
    struct Shared {
        // Holds the thread alive while its attributes are read; a detached thread that had already
        // ended would leave its handle invalid.
        Event release;
        Event done;
    } shared;
    n_CreateEvent(&shared.release);
    n_CreateEvent(&shared.done);
    for (uint32_t flags : {0u, kThreadDetached}) {
        ThreadHandle t;
        ASSERT_EQ(n_CreateThread(
                      &t, "t",
                      [](void* arg) -> void* {
                          auto* s = static_cast<Shared*>(arg);
                          n_WaitForEvent(&s->release, 0);
                          n_SetEvent(&s->done);
                          return nullptr;
                      },
                      &shared, flags),
                  0);
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(t, &attr), 0);
        int state = -1;
        pthread_attr_getdetachstate(&attr, &state);
        pthread_attr_destroy(&attr);
        EXPECT_EQ(state, flags ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE)
            << "flags " << flags;
        n_SetEvent(&shared.release);
        // A detached thread cannot be joined, so this event reports its progress. Both waits
        // consume their settings, which leaves the two events clear for the next round.
        EXPECT_EQ(n_WaitForEvent(&shared.done, 5000), 1);
        if (!flags) {
            EXPECT_EQ(n_JoinThread(t), 0);
        }
    }
    n_Sleep(20); // let the detached thread finish with the events
    n_DeleteEvent(&shared.release);
    n_DeleteEvent(&shared.done);
}

TEST(Threads, IdsAreKernelIdsStablePerThreadAndDistinct) {
    const ThreadId mine = n_GetThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mine, ThreadId(gettid()));
    // The second call is answered from the per-thread cache and must agree with the kernel's
    // number.
    EXPECT_EQ(n_GetThreadId(), mine);
    ThreadId other = 0;
    ThreadHandle t;
    ASSERT_EQ(n_CreateThread(
                  &t, "other",
                  [](void* arg) -> void* {
                      *static_cast<ThreadId*>(arg) = n_GetThreadId();
                      return nullptr;
                  },
                  &other, 0),
              0);
    n_JoinThread(t);
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

// The heap records the id: a forked child's thread must not keep its parent's.
TEST(Threads, ForkedChildHasItsOwnId) {
    // Fills the cache before the fork, so the child inherits a nonzero id and passes only if the
    // fork handler resets it.
    const ThreadId parent = n_GetThreadId();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const ThreadId id = n_GetThreadId();
        (void)!write(fds[1], &id, sizeof id);
        // Leaves without running exit handlers or the rest of the test run, which belong to the
        // parent.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing gives end of file and a
    // failed check instead of a read that blocks forever.
    close(fds[1]);
    ThreadId seen = 0;
    EXPECT_EQ(read(fds[0], &seen, sizeof seen), ssize_t(sizeof seen));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The only thread of a forked child has a kernel id equal to the child's process id.
    EXPECT_EQ(seen, ThreadId(child)) << "parent's id was " << parent;
}

TEST(Threads, SuspendStopsTheProcess) {
    // The stop halts the whole process, so it is tried in a child to keep the test runner going.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        n_SuspendThread(pthread_self());
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid report a stopped child; without it the call would wait for an end
    // that does not come.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status));
    // SIGKILL ends even a stopped process, and the second waitpid then reaps it.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
}

TEST(Mutexes, MutexAndCriticalSectionExcludeEachOther) {
    struct Shared {
        Mutex mutex;
        CriticalSection cs;
        // Plain integers on purpose: if a lock failed to exclude the other thread, lost increments
        // would leave a total below 2 * 200000 = 400000. Each counter has its own lock, and the
        // two locks are never held together.
        long byMutex = 0, byCs = 0;
    } shared;
    ASSERT_EQ(n_CreateMutex(&shared.mutex), 0);
    ASSERT_EQ(n_CreateCriticalSection(&shared.cs), 0);
    auto work = [](void* arg) -> void* {
        auto* s = static_cast<Shared*>(arg);
        for (int i = 0; i < 200000; ++i) {
            n_UseMutex(&s->mutex);
            ++s->byMutex;
            n_ReleaseMutex(&s->mutex);
            n_EnterCriticalSection(&s->cs);
            ++s->byCs;
            n_LeaveCriticalSection(&s->cs);
        }
        return nullptr;
    };
    ThreadHandle a, b;
    ASSERT_EQ(n_CreateThread(&a, "a", work, &shared, 0), 0);
    ASSERT_EQ(n_CreateThread(&b, "b", work, &shared, 0), 0);
    n_JoinThread(a);
    n_JoinThread(b);
    EXPECT_EQ(shared.byMutex, 400000);
    EXPECT_EQ(shared.byCs, 400000);
    EXPECT_EQ(n_FreeMutex(&shared.mutex), 0);
    EXPECT_EQ(n_DeleteCriticalSection(&shared.cs), 0);
}

} // namespace
