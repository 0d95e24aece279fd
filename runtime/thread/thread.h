// thread.h -- threads, mutexes, critical sections, events and sleeping over
// POSIX threads.
//
// Thread ids are the kernel's thread ids (gettid): 32-bit, never 0 for a
// running thread, unique among live threads, and the same numbers that ps,
// top and gdb show, which is what a crash dump reader wants to match.
// Mutexes and critical sections are plain, non-recursive pthread mutexes.
// Events are auto-reset: a setting is kept until the next wait consumes it,
// and several settings before a wait count as one.
// Sleeps and timed waits run on the monotonic clock, so setting the wall
// clock neither stretches nor cuts them; an early wake-up waits again.
// Nothing here allocates; objects live in storage the caller provides.
#pragma once

#include <pthread.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cstdint>

using ThreadHandle = pthread_t;
using ThreadId = uint32_t;
using Mutex = pthread_mutex_t;
using CriticalSection = pthread_mutex_t;

struct Event {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int32_t signalled; // 0 or 1, only under mutex
};

inline constexpr uint32_t kThreadDetached = 1;

int n_PrepareThread(); // 0; nothing to prepare here
// Starts start(argument); flags kThreadDetached: nobody joins it. 0, or -1
// when the thread could not be started. name is not used on this platform.
int n_CreateThread(ThreadHandle* handle, const char* name, void* (*start)(void*), void* argument,
                   uint32_t flags);
int n_JoinThread(ThreadHandle handle);   // waits for its end: 0, or -1
void n_CloseThread(ThreadHandle handle); // nothing to close here
// Sends SIGSTOP, which halts the whole process; the platform's result.
int n_SuspendThread(ThreadHandle handle);
// The calling thread's kernel id, never 0. Inline and cached per thread,
// since the heap asks for it on every allocation.
extern constinit thread_local ThreadId
    threadIdCache; // 0 until first asked; reset in a forked child
ThreadId FetchThreadId();
inline ThreadId n_GetThreadId() {
    const ThreadId id = threadIdCache;
    return id != 0 ? id : FetchThreadId();
}

int n_CreateMutex(Mutex* mutex);  // 0
int n_UseMutex(Mutex* mutex);     // 0, or -1; not recursive
int n_ReleaseMutex(Mutex* mutex); // 0, or -1
int n_FreeMutex(Mutex* mutex);    // the platform's result

// A critical section is exactly a mutex: the same calls and results.
int n_CreateCriticalSection(CriticalSection* cs);
int n_EnterCriticalSection(CriticalSection* cs);
int n_LeaveCriticalSection(CriticalSection* cs);
int n_DeleteCriticalSection(CriticalSection* cs);

void n_Sleep(uint32_t ms); // returns after about ms milliseconds

int n_CreateEvent(Event* event); // clear flag; the mutex initialisation's result
int n_SetEvent(Event* event);    // sets the flag, wakes one waiter; the unlock result
// 1 when the event was set (the setting is consumed), 0 when timeout
// milliseconds passed without it; 0 = no limit, negative = do not wait.
int n_WaitForEvent(Event* event, int32_t timeout);
int n_DeleteEvent(Event* event); // the mutex destruction's result

// ---- Lock words ----
//
// A lock word is 0 when free and 1 when held; its owner decides what to do
// when it is taken (wait, or do without what it guards). While the process
// has one thread (glibc's __libc_single_threaded) nobody can take the word
// between a load and a store, so it is taken with those two plain
// instructions instead of a locked compare-and-swap, which on some CPUs
// costs more than the work it guards. A second thread can only be created
// by the one thread there is, which never does so while it holds a word,
// and glibc clears the flag before the new thread starts. A word found held
// stays held: it is left to the owner's slow path, as in a process with
// several threads.

// Takes word if it is free at once; false when it is held. The two halves
// are apart for callers that test __libc_single_threaded once for several
// steps: ...Alone only while it is set.
[[gnu::always_inline]] inline bool TryTakeLockWordAlone(std::atomic<uint32_t>& word) {
    if (word.load(std::memory_order_relaxed) != 0) return false;
    word.store(1, std::memory_order_relaxed);
    return true;
}
[[gnu::always_inline]] inline bool TryTakeLockWordShared(std::atomic<uint32_t>& word) {
    uint32_t expected = 0;
    return word.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}
[[gnu::always_inline]] inline bool TryTakeLockWord(std::atomic<uint32_t>& word) {
    if (__libc_single_threaded) [[likely]]
        return TryTakeLockWordAlone(word);
    return TryTakeLockWordShared(word);
}
inline void ReleaseLockWord(std::atomic<uint32_t>& word) {
    word.store(0, std::memory_order_release);
}
