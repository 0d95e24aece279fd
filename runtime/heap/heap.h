// heap.h -- the checked heap: site-tagged blocks with guard words, a block
// cache, fault reports and crash dumps.
//
// Contract:
// - VxMalloc never returns null. Every fault (bad release, damaged guard,
//   absurd size, failed allocation) writes a crash dump to "crash.log" and
//   stops the calling thread for good, holding the heap lock.
// - Data addresses are aligned to alignof(std::max_align_t) (16 here).
// - Every block is released with VxFree by whoever allocated it.
// - Block layout on this 64-bit platform: prev, next (8 bytes each), id (8),
//   thread (4, a kernel thread id), site (4), size (4), spare words up to a
//   64-byte header whose last two words are the left guards, then the data
//   rounded up to 4, then the two right guards and two spare words.
// - The OpenSSL 3 library offers no settable assertion hook; its memory
//   functions are routed to this heap (RouteCryptoMemory), and VxFatalError
//   is what the crypto glue calls on its own fatal conditions.
#pragma once

#include <cstdint>
#include <cstdio>

#include "heap/site.h"

void* VxMalloc(uint32_t size, SiteId site);
void VxFree(void* pointer, SiteId site);
char* VxStrDup(const char* text, SiteId site);
void* VxCalloc(uint32_t count, uint32_t size, SiteId site);
uint32_t VxBlockLength(const void* pointer, SiteId site);
void VxFreeMD(void* header, SiteId site);

// Temporary blocks: released by the next VxMallocTmp once the mark drops below them.
extern uint32_t MemoryState;
void* VxMallocTmp(uint32_t size, SiteId site);

// Dresses caller-owned storage (at least size rounded to 4, plus the block
// overhead) as a block that VxBlockLength accepts; never passed to VxFree.
void* VxPseudoAlloc(uint32_t size, void* storage, uint32_t storageLength, SiteId site);
// Overhead of a block beyond its data rounded up to 4 bytes.
inline constexpr uint32_t kBlockOverhead = 80;

// Reusable buffer kept in *holder (null or all ones: none yet).
void* VxAllocSharedBuf(void** holder, uint32_t size, SiteId site);

void* OptAlloc(uint32_t size);
void OptFree(void* storage, uint32_t size);

void StartSafeMalloc();
void DecodeDebugId(char* out, SiteId site); // out: at least 16 bytes
[[noreturn]] void VxFatalError(const char* message, SiteId site);

int GarbageCollect();
void VxHeapCheck();
void StartSafeMallocThread();
void StopSafeMallocThread();
uint32_t GetMallocZone();
void SetMallocZone(uint32_t zone);

// Routes OpenSSL's memory functions to this heap; call before OpenSSL
// allocates anything. 0 on success, -1 when OpenSSL refused (it had allocated).
int RouteCryptoMemory();

// ---- Diagnostics (crash dump, listings, end-of-thread check) ----

extern const char* crashfile;       // "crash.log"
extern void (*CrashHandler)();      // called after a dump is written

[[noreturn]] void CrashDump(SiteId site, const char* reason, ...)
    __attribute__((format(printf, 2, 3)));
// Lists live blocks with first <= id < end (0: open end; negative: counts of
// blocks, see the docs). Returns the id the next block will get.
uint64_t MemoryDump(FILE* stream, int64_t first, int64_t end, int detailed);
void SafeMallocEndCheck(uint8_t report);
