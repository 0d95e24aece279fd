// heap.h -- the checked heap: site-tagged blocks with guard words, a block
// cache, fault reports and crash dumps.
//
// Contract:
// - VxMalloc never returns null. Every fault (bad release, damaged guard,
//   absurd size, failed allocation) writes a crash dump to "crash.log" and
//   stops the calling thread for good, holding the heap lock, so that every
//   other thread that touches the heap waits for ever too.
// - Data addresses are aligned to alignof(std::max_align_t) (16 here).
// - Every block is released with VxFree by whoever allocated it.
// - Block layout on this 64-bit platform: prev, next (8 bytes each), id (8),
//   thread (4, a kernel thread id), site (4), size (4), spare words up to a
//   64-byte header whose last two words are the left guards, then the data
//   rounded up to 4, then the two right guards and two spare words.
// - Released storage of up to 4096 bytes (a 2048-byte block with its
//   overhead) is kept in power-of-two classes from 64 bytes, at most 4096
//   blocks, and reused without the platform allocator.
// - One lock guards everything but the temporary list (MemoryState,
//   VxMallocTmp), which belongs to one thread. While the process has a
//   single thread, taking and releasing it costs no locked instruction.
// - The OpenSSL 3 library offers no settable assertion hook; its memory
//   functions are routed to this heap (RouteCryptoMemory), and VxFatalError
//   is what the crypto glue calls on its own fatal conditions.
#pragma once

#include <cstdint>
#include <cstdio>

#include "heap/site.h"

// A block of size bytes, contents undefined; never null. Owned by the
// caller, released with VxFree.
void* VxMalloc(uint32_t size, SiteId site);
// Releases a block after checking its header, its neighbours and its guards.
void VxFree(void* pointer, SiteId site);
// A new block holding a copy of text and its NUL; owned by the caller.
char* VxStrDup(const char* text, SiteId site);
// A new block of count x size zero bytes (a product above 256 MiB is a
// fault, not a wrap-around); owned by the caller.
void* VxCalloc(uint32_t count, uint32_t size, SiteId site);
// The size asked for when the block (or pseudo block) was made; same checks as VxFree.
uint32_t VxBlockLength(const void* pointer, SiteId site);
// VxFree of the block whose header is at header.
void VxFreeMD(void* header, SiteId site);

// Temporary blocks: VxMallocTmp first releases the temporaries at or above
// the mark MemoryState, then registers the new block and moves the mark past
// it. A function that makes temporaries keeps the mark of its entry with a
// TmpScope, so that what it made is released by the next VxMallocTmp after
// it. At most 1024 temporaries may be live; one more is a fault. One thread only.
extern uint32_t MemoryState;
void* VxMallocTmp(uint32_t size, SiteId site);
struct TmpScope {
    uint32_t saved = MemoryState;
    ~TmpScope() { MemoryState = saved; }
};

// Dresses caller-owned storage as a block that VxBlockLength accepts and
// returns its data address. The header starts at the first 16-byte boundary
// in storage; storage shorter than that offset plus the size rounded up to 4
// plus kBlockOverhead is a fault. The storage stays the caller's: passing it
// to VxFree is a fault too.
void* VxPseudoAlloc(uint32_t size, void* storage, uint32_t storageLength, SiteId site);
// Overhead of a block beyond its data rounded up to 4 bytes.
inline constexpr uint32_t kBlockOverhead = 80;

// Reusable buffer kept in *holder (null or all ones: none yet): the block in
// it, replaced by a new one of size bytes when it is too small. The holder
// owns it; release it with VxFree.
void* VxAllocSharedBuf(void** holder, uint32_t size, SiteId site);

// Raw storage of at least size bytes on a 16-byte boundary, from the block
// cache or the platform; null when the platform has none. OptFree takes it
// back with the same size.
void* OptAlloc(uint32_t size);
void OptFree(void* storage, uint32_t size);

// Sets the heap up once; every operation calls it first, so nobody has to.
void StartSafeMalloc();
// Writes the tag, ":" and the line of a site id, e.g. "C0N:38"; out: at least 16 bytes.
void DecodeDebugId(char* out, SiteId site);
// Writes "message (site)" to standard error and stops the calling thread for good.
[[noreturn]] void VxFatalError(const char* message, SiteId site);

int GarbageCollect();              // 0; nothing to collect
void VxHeapCheck();                // nothing
void StartSafeMallocThread();      // nothing
void StopSafeMallocThread();       // nothing
uint32_t GetMallocZone();          // 0: there is one zone
void SetMallocZone(uint32_t zone); // nothing

// Routes OpenSSL's memory functions to this heap; call before OpenSSL
// allocates anything. 0 on success, -1 when OpenSSL refused (it had allocated).
int RouteCryptoMemory();

// ---- Diagnostics (crash dump, listings, end-of-thread check) ----

extern const char* crashfile;  // "crash.log", in the current directory
extern void (*CrashHandler)(); // called after a dump is written

// Takes the heap lock for good, appends a record with the reason (a printf
// format and its arguments) and the most recent 1024 live blocks to crashfile
// (standard error when it cannot be opened), and stops the calling thread.
// The calling thread must not hold the heap lock.
[[noreturn]] void CrashDump(SiteId site, const char* reason, ...)
    __attribute__((format(printf, 2, 3)));
// Lists the live blocks with first <= id < end on stream: 0 for first means
// 1, 0 for end means "up to now"; a negative end skips the -end most recent
// blocks, a negative first takes the -first blocks before the end. detailed:
// one line per block, else one per site. Returns the id the next block will
// get, to pass as first later and see what was allocated in between.
uint64_t MemoryDump(FILE* stream, int64_t first, int64_t end, int detailed);
// For the end of a thread: releases the calling thread's live blocks (report
// 0), or ends in a crash dump "ORPHAN_BLOCKS" if it has any (report not 0).
void SafeMallocEndCheck(uint8_t report);
