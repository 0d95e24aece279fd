// inject.h -- the record shared between the fault injector (a preloaded
// library) and the tests that drive it.
//
// The test creates a file of sizeof(FaultShared) bytes and names it in the
// environment variable QENFAULT_MAP; every process of the run that has the
// injector preloaded maps it, so the setup and the children it starts count
// on one counter. Calls are numbered from 1 in the order they are made; the
// call numbered `at` fails with the errno `kind`, or kills the run's process
// group when kind is kFaultKill. While mapped, fork returns in the parent only
// once the child has ended, so that the numbering never depends on timing.
#pragma once

#include <stdint.h>

#define QENFAULT_ENV "QENFAULT_MAP"
#define QENFAULT_MAGIC 0x51454e4641554c54ull

enum {
    kFaultKill = -9, // kind: SIGKILL to the run's process group instead of a failure
    kFaultRecords = 8192,
    kFaultPathMax = 200,
};

// What a counted call is; the test chooses the errors that fit it.
enum FaultCall {
    kCallOpen = 1, kCallRead, kCallWrite, kCallFsync, kCallRename, kCallUnlink, kCallMkdir,
    kCallRmdir, kCallSymlink, kCallLink, kCallChmod, kCallReadlink, kCallStat, kCallFork,
    kCallSpawn, kCallExec, kCallWait, kCallSystem, kCallPopen, kCallMemory, kCallCount
};

struct FaultRecord {
    int32_t pid;
    uint16_t call;                // FaultCall
    uint16_t flags;               // open flags' access mode and O_CREAT, for open
    char what[kFaultPathMax];     // path, file behind the descriptor, or command (cut)
};

struct FaultShared {
    uint64_t magic;
    int64_t count;   // calls counted so far in this run
    int64_t at;      // the call to fault, 0 for none
    int32_t kind;    // errno, or kFaultKill
    int32_t top;     // pid of the first process that counted (the program under test)
    int64_t fired;   // number of the call that was faulted, 0 while none was
    struct FaultRecord records[kFaultRecords]; // calls 1..kFaultRecords
};
