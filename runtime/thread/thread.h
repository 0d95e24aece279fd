// thread.h -- threads, mutexes, critical sections, events and sleeping over
// POSIX threads.
//
// Thread ids are the kernel's thread ids (gettid): 32-bit, never 0 for a
// running thread, unique among live threads, and the same numbers that ps,
// top and gdb show, which is what a crash dump reader wants to match.
// Mutexes and critical sections are plain, non-recursive pthread mutexes.
// Events are auto-reset: a setting is kept until the next wait consumes it.
// Nothing here allocates; objects live in storage the caller provides.
#pragma once

#include <pthread.h>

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

int n_PrepareThread();
int n_CreateThread(ThreadHandle* handle, const char* name, void* (*start)(void*), void* argument,
                   uint32_t flags);
int n_JoinThread(ThreadHandle handle);
void n_CloseThread(ThreadHandle handle);
int n_SuspendThread(ThreadHandle handle);
ThreadId n_GetThreadId();

int n_CreateMutex(Mutex* mutex);
int n_UseMutex(Mutex* mutex);
int n_ReleaseMutex(Mutex* mutex);
int n_FreeMutex(Mutex* mutex);

int n_CreateCriticalSection(CriticalSection* cs);
int n_EnterCriticalSection(CriticalSection* cs);
int n_LeaveCriticalSection(CriticalSection* cs);
int n_DeleteCriticalSection(CriticalSection* cs);

void n_Sleep(uint32_t ms);

int n_CreateEvent(Event* event);
int n_SetEvent(Event* event);
int n_WaitForEvent(Event* event, int32_t timeout); // 1 set, 0 not; timeout 0 = no limit
int n_DeleteEvent(Event* event);
