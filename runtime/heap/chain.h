// chain.h -- the heap's inner state shared by heap.cpp and dump.cpp: the block
// header, the chain with its sentinels, the counters and the lock.
//
// Everything here is guarded by the heap lock (Lock/Unlock) except `minit`.
// Not part of the heap's contract: only the heap's own files include it.
#pragma once

#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "heap/heap.h"
#include "thread/thread.h"

// The header in front of every block's data. 64 bytes, so that data placed
// on a 16-byte boundary follows it on one too.
struct BlockHeader {
    BlockHeader* prev; // previous header in the chain; 0 once released, itself in a pseudo block
    BlockHeader* next; // next header in the chain; 0 once released, itself in a pseudo block
    uint64_t id;       // serial number from uniqueid; never 0
    ThreadId thread;   // kernel id of the allocating thread
    SiteId site;       // where the block was allocated
    uint32_t size;     // the size asked for
    uint32_t spare[5]; // not written; a cached block keeps its cache link in spare[1..2]
    uint32_t guard1;   // size with its bytes reversed, XOR kLeftMask1
    uint32_t guard2;   // size XOR kLeftMask2; directly before the data
};
static_assert(sizeof(BlockHeader) == 64, "the header is 64 bytes");

inline constexpr uint32_t kHeaderSize = sizeof(BlockHeader);
inline constexpr uint32_t kDataAlign = 16; // alignof(std::max_align_t) on this platform
inline constexpr uint32_t kLeftMask1 = 0xABABABAB;
inline constexpr uint32_t kLeftMask2 = 0xCDCDCDCD;
inline constexpr uint32_t kRightGuard1 = 0xFEFEABAB;
inline constexpr uint32_t kRightGuard2 = 0xEDEDCDCD;
inline constexpr uint32_t kMaxBlockSize = 0x10000000;  // above: BIGALLOC
inline constexpr uint32_t kLargeBlockSize = 0x4000000; // above: takes a large-block slot
inline constexpr uint32_t kCacheLinkOffset = 40;       // spare[1..2], 8-byte aligned
static_assert(kCacheLinkOffset == __builtin_offsetof(BlockHeader, spare) + 4);
static_assert(kHeaderSize + 8 + 8 == kBlockOverhead, "header, right guards, two spare words");

constexpr uint32_t Round4(uint32_t size) {
    return (size + 3) & ~3u;
}
constexpr uint32_t LeftGuard1(uint32_t size) {
    return __builtin_bswap32(size) ^ kLeftMask1;
}
constexpr uint32_t LeftGuard2(uint32_t size) {
    return size ^ kLeftMask2;
}

// Each guard pair as one 64-bit word (guard1 or the first right guard in the
// low half). A block is dressed with one store per pair, so that a check
// soon after reads from that store: a read that needs two stores waits for
// both to reach the cache.
constexpr uint64_t LeftGuards(uint32_t size) {
    return uint64_t(LeftGuard2(size)) << 32 | LeftGuard1(size);
}
inline constexpr uint64_t kRightGuards = uint64_t(kRightGuard2) << 32 | kRightGuard1;

inline unsigned char* DataOf(BlockHeader* h) {
    return reinterpret_cast<unsigned char*>(h) + kHeaderSize;
}
inline const unsigned char* DataOf(const BlockHeader* h) {
    return reinterpret_cast<const unsigned char*>(h) + kHeaderSize;
}
inline unsigned long long Addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// ---- State (heap.cpp) ----

extern std::atomic<bool> minit;
extern BlockHeader head, tail;
extern uint64_t uniqueid;
extern uint32_t blkcount;
extern uintptr_t lowest, highest;

// The heap lock, a lock word (thread.h): taken free with one compare-and-swap,
// or with a plain load and store while the process has one thread, and
// released with one store and one load. A thread that finds it held spins
// briefly, then sleeps on the word (LockSlow); the releaser wakes a
// sleeper, and a sleeper also looks again after a short timed wait, which
// bounds the delay should a wake-up cross the release. A crash dump holds
// the lock for ever; its waiters then sleep for ever.
struct HeapLock {
    std::atomic<uint32_t> word;     // 0 free, 1 held
    std::atomic<uint32_t> sleepers; // threads asleep (or about to be) on word
};
extern HeapLock heapLock;
void LockSlow();
void WakeSleeper();

// The lock if it is free at once, else false.
[[gnu::always_inline]] inline bool TryLockOnce() {
    return TryTakeLockWord(heapLock.word);
}
// The same for a caller that has tested __libc_single_threaded: alone is
// its value.
template <bool alone> [[gnu::always_inline]] inline bool TryLockOnce() {
    return alone ? TryTakeLockWordAlone(heapLock.word) : TryTakeLockWordShared(heapLock.word);
}
inline void Lock() {
    if (!TryLockOnce()) [[unlikely]]
        LockSlow();
}
// Releases the lock; true when a thread sleeps on it and WakeSleeper is due.
inline bool UnlockLeavesSleepers() {
    ReleaseLockWord(heapLock.word);
    return heapLock.sleepers.load(std::memory_order_relaxed) != 0;
}
// The same for a caller that took the lock with TryLockOnce<alone>: with
// one thread there is nobody to wake (a sleeper needs a thread of its own).
template <bool alone> [[gnu::always_inline]] inline bool UnlockLeavesSleepers() {
    if (alone) {
        ReleaseLockWord(heapLock.word);
        return false;
    }
    return UnlockLeavesSleepers();
}
inline void Unlock() {
    if (UnlockLeavesSleepers()) [[unlikely]]
        WakeSleeper();
}

// Whether h looks like a block header: inside [lowest, highest], on a 16-byte
// boundary, an id already handed out, a site with a line 1-9999, a sane size.
inline bool LooksValid(const BlockHeader* h) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(h);
    if (a < lowest || a > highest || a % kDataAlign != 0) return false;
    // Each test is one comparison and one branch: fewer instructions than
    // combining the results, and the branches are predicted.
    if (h->id - 1 >= uniqueid - 1) return false;
    if (h->size > kMaxBlockSize) return false;
    return uint16_t(h->site) - 1u < 9999u;
}

// The guard words of a block: which side is damaged and the two words to show.
enum class Damage { None, Left, Right };
struct GuardCheck {
    Damage damage;
    uint32_t word1, word2; // the left guards (Left) or the right guards found (Right)
};

// Checks both guard pairs. The right guards are placed by the size that the
// left guards hold; that size must also be the header's, so that no read
// lands outside the block's storage.
inline GuardCheck CheckGuards(const BlockHeader* h) {
    const uint32_t size = h->guard2 ^ kLeftMask2;
    if (h->guard1 != LeftGuard1(size) || size != h->size)
        return {Damage::Left, h->guard1, h->guard2};
    const auto* right = reinterpret_cast<const uint32_t*>(DataOf(h) + Round4(size));
    if (right[0] != kRightGuard1 || right[1] != kRightGuard2)
        return {Damage::Right, right[0], right[1]};
    return {Damage::None, 0, 0};
}

// Whether both guard pairs are whole, for a header that LooksValid: the
// same answer as CheckGuards(h).damage == Damage::None in fewer steps (the
// left guards give back the header's size exactly when they are the guards
// of that size; the right pair is read as one word).
inline bool GuardsWhole(const BlockHeader* h) {
    const uint32_t size = h->size;
    if (h->guard2 != LeftGuard2(size) || h->guard1 != LeftGuard1(size)) return false;
    // DataOf(h) + Round4(size): the data start is on a 4-byte boundary.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(h) + kHeaderSize + size + 3) & ~uintptr_t(3);
    uint64_t right;
    memcpy(&right, reinterpret_cast<const void*>(at), sizeof right);
    return right == kRightGuards;
}
static_assert(__builtin_offsetof(BlockHeader, guard2) == __builtin_offsetof(BlockHeader, guard1) + 4);
static_assert(std::endian::native == std::endian::little, "guard pairs are read as one word");

// Unlinks a live block and hands its storage back (clearing its large-block
// slot): the end of VxFree after all checks. Under the lock.
void ReleaseBlock(BlockHeader* h);

// ---- Reports (dump.cpp) ----

// Writes the crash dump and stops the calling thread for good; the caller
// holds the lock, which is never released.
[[noreturn, gnu::cold]] void CrashDumpLocked(SiteId site, const char* reason, va_list args);
[[noreturn, gnu::cold]] void Report(SiteId site, const char* reason, ...)
    __attribute__((format(printf, 2, 3)));
