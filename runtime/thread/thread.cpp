// thread.cpp -- threads, mutexes, critical sections, events and sleeping over POSIX threads.
#include "thread/thread.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

// A forked child's only thread has an id of its own.
void forgetThreadIdAfterFork() {
    threadIdCache = 0;
}

// A deadline ms milliseconds from now on the monotonic clock, so that setting
// the wall clock neither stretches nor cuts a wait. A negative ms gives a
// deadline in the past.
timespec deadlineAfter(int64_t ms) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ns = int64_t(now.tv_nsec) + (ms % 1000) * 1000000;
    int64_t sec = int64_t(now.tv_sec) + ms / 1000;
    if (ns >= 1000000000) {
        ns -= 1000000000;
        sec += 1;
    } else if (ns < 0) {
        ns += 1000000000;
        sec -= 1;
    }
    return timespec{time_t(sec), long(ns)};
}

// A condition variable that times out on the monotonic clock (see deadlineAfter).
int initMonotonicCond(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc;
}

} // namespace

// ---- Threads ----

int n_PrepareThread() {
    return 0;
}

// 0 when the thread runs, -1 when it could not be started.
int n_CreateThread(ThreadHandle* handle, const char* /*name*/, void* (*start)(void*),
                   void* argument, uint32_t flags) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1;
    pthread_attr_setdetachstate(&attr, (flags & kThreadDetached) ? PTHREAD_CREATE_DETACHED
                                                                 : PTHREAD_CREATE_JOINABLE);
    int rc = pthread_create(handle, &attr, start, argument);
    pthread_attr_destroy(&attr);
    return rc == 0 ? 0 : -1;
}

// 0 once the thread has ended, -1 when it cannot be joined.
int n_JoinThread(ThreadHandle handle) {
    return pthread_join(handle, nullptr) == 0 ? 0 : -1;
}

void n_CloseThread(ThreadHandle /*handle*/) {}

// Stops the whole process (SIGSTOP cannot stop one thread); the platform's result.
int n_SuspendThread(ThreadHandle handle) {
    return pthread_kill(handle, SIGSTOP);
}

constinit thread_local ThreadId threadIdCache = 0;

// The slow path of n_GetThreadId: asks the kernel once per thread.
ThreadId FetchThreadId() {
    static const int registered = pthread_atfork(nullptr, nullptr, forgetThreadIdAfterFork);
    (void)registered;
    threadIdCache = ThreadId(gettid());
    return threadIdCache;
}

// ---- Mutexes and critical sections ----

int n_CreateMutex(Mutex* mutex) {
    pthread_mutex_init(mutex, nullptr);
    return 0;
}

int n_UseMutex(Mutex* mutex) {
    return pthread_mutex_lock(mutex) == 0 ? 0 : -1;
}
int n_ReleaseMutex(Mutex* mutex) {
    return pthread_mutex_unlock(mutex) == 0 ? 0 : -1;
}
int n_FreeMutex(Mutex* mutex) {
    return pthread_mutex_destroy(mutex);
}

int n_CreateCriticalSection(CriticalSection* cs) {
    return n_CreateMutex(cs);
}
int n_EnterCriticalSection(CriticalSection* cs) {
    return n_UseMutex(cs);
}
int n_LeaveCriticalSection(CriticalSection* cs) {
    return n_ReleaseMutex(cs);
}
int n_DeleteCriticalSection(CriticalSection* cs) {
    return n_FreeMutex(cs);
}

// ---- Sleeping ----

// A timed wait on a private condition variable that nobody signals; an early
// wake-up waits again for the rest of the time.
void n_Sleep(uint32_t ms) {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    initMonotonicCond(&cond);
    pthread_mutex_init(&mutex, nullptr);
    pthread_mutex_lock(&mutex);
    const timespec deadline = deadlineAfter(ms);
    while (pthread_cond_timedwait(&cond, &mutex, &deadline) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);
    pthread_cond_destroy(&cond);
}

// ---- Events ----

// The result of the mutex initialisation (0 on success).
int n_CreateEvent(Event* event) {
    initMonotonicCond(&event->cond);
    event->signalled = 0;
    return pthread_mutex_init(&event->mutex, nullptr);
}

// Sets the flag and wakes one waiter; the result of unlocking the event's mutex.
int n_SetEvent(Event* event) {
    pthread_mutex_lock(&event->mutex);
    event->signalled = 1;
    pthread_cond_signal(&event->cond);
    return pthread_mutex_unlock(&event->mutex);
}

// 1 when the event was set (the flag is consumed), 0 when the time ran out.
// An early wake-up without the flag waits again until the deadline.
int n_WaitForEvent(Event* event, int32_t timeout) {
    pthread_mutex_lock(&event->mutex);
    if (timeout == 0) {
        while (!event->signalled)
            pthread_cond_wait(&event->cond, &event->mutex);
    } else {
        const timespec deadline = deadlineAfter(timeout);
        while (!event->signalled) {
            if (pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT) break;
        }
    }
    const int result = event->signalled;
    event->signalled = 0;
    pthread_mutex_unlock(&event->mutex);
    return result;
}

// The result of destroying the event's mutex.
int n_DeleteEvent(Event* event) {
    pthread_cond_destroy(&event->cond);
    return pthread_mutex_destroy(&event->mutex);
}
