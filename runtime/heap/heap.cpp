// heap.cpp -- the checked heap: blocks with site ids and guard words in one
// chain, the block cache, large-block slots, temporary and pseudo blocks.
//
// Sections: state; the lock's slow path; start; block cache; allocation and
// release (the general way, then VxMalloc and VxFree with their common case
// inline); blocks built on them; site id text and fatal errors.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "heap/chain.h"

// ---- State ----

std::atomic<bool> minit{false};
alignas(kDataAlign) BlockHeader head;
alignas(kDataAlign) BlockHeader tail;
uint64_t uniqueid = 1;
uint32_t blkcount = 0;
// Empty until the start, so that no address passes for a header before it.
uintptr_t lowest = UINTPTR_MAX, highest = 0;

// Statically initialised, so that two threads starting the heap at once
// cannot both create it.
HeapLock heapLock{};

namespace {

constexpr uint32_t kLargeSlots = 2;
std::array<uint32_t, kLargeSlots> harmLessExcSize{}; // 0: slot free
std::array<SiteId, kLargeSlots> harmLessExcId{};
std::array<uint64_t, kLargeSlots> harmLessExcUniq{};
uint32_t harmLessNext = 0;

constexpr uint32_t kMaxTmpHandles = 1024;
std::array<void*, kMaxTmpHandles> TmpHandles{};
uint32_t nTmpHandles = 0;

} // namespace

uint32_t MemoryState = 0;

// ---- The lock's slow path ----

namespace {

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                   timeout, nullptr, 0);
}

bool TryLock() {
    uint32_t expected = 0;
    return heapLock.word.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                               std::memory_order_relaxed);
}

} // namespace

// Spins a little, then sleeps on the word in timed waits that
// grow from 1 to 64 ms.
void LockSlow() {
    for (int spin = 0; spin < 200; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (heapLock.word.load(std::memory_order_relaxed) == 0 && TryLock()) return;
    }
    heapLock.sleepers.fetch_add(1, std::memory_order_seq_cst);
    long napNs = 1000000;
    while (!TryLock()) {
        const timespec nap{0, napNs};
        Futex(&heapLock.word, FUTEX_WAIT, 1, &nap);
        if (napNs < 64000000) napNs *= 2;
    }
    heapLock.sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void WakeSleeper() {
    Futex(&heapLock.word, FUTEX_WAKE, 1, nullptr);
}

// ---- Start ----

// Sets up the sentinels and counters once; every operation calls it first
// while minit is not set.
void StartSafeMalloc() {
    if (minit.load(std::memory_order_acquire)) return;
    Lock();
    if (!minit.load(std::memory_order_relaxed)) {
        lowest = std::min(reinterpret_cast<uintptr_t>(&head), reinterpret_cast<uintptr_t>(&tail));
        highest = std::max(reinterpret_cast<uintptr_t>(&head), reinterpret_cast<uintptr_t>(&tail));
        head = BlockHeader{};
        tail = BlockHeader{};
        head.id = uniqueid++;
        tail.id = uniqueid++;
        head.next = &tail;
        tail.prev = &head;
        head.site = Here(tag::Heap);
        tail.site = Here(tag::Heap);
        minit.store(true, std::memory_order_release);
    }
    Unlock();
}

namespace {

inline void EnsureStarted() {
    if (!minit.load(std::memory_order_acquire)) [[unlikely]]
        StartSafeMalloc();
}

// ---- Block cache ----

// Power-of-two classes of raw storage from 64 bytes; the largest holds the
// storage of a 2048-byte block with its overhead.
constexpr uint32_t kSmallestClass = 64;
constexpr uint32_t kClassCount = 7;
constexpr std::array<uint32_t, kClassCount> kClassSize = [] {
    std::array<uint32_t, kClassCount> sizes{};
    for (uint32_t i = 0; i < kClassCount; ++i)
        sizes[i] = kSmallestClass << i;
    return sizes;
}();
constexpr uint32_t kLargestClass = kClassSize[kClassCount - 1];
static_assert(kLargestClass >= Round4(2048) + kBlockOverhead);
constexpr int32_t kMaxCached = 4096;

struct BlockCache {
    int32_t count;                       // blocks held in all lists
    std::array<void*, kClassCount> free; // one list per class, linked at kCacheLinkOffset
};
BlockCache globalheapinfo{};

// Index of the smallest class that holds size (size <= kLargestClass).
constexpr uint32_t ClassOf(uint32_t size) {
    return size <= kSmallestClass
               ? 0
               : uint32_t(std::bit_width(size - 1)) - std::countr_zero(kSmallestClass);
}
static_assert(ClassOf(1) == 0 && ClassOf(64) == 0 && ClassOf(65) == 1 &&
              ClassOf(4096) == kClassCount - 1);

// The largest block whose storage is of a class.
constexpr uint32_t kLargestBlock = kLargestClass - kBlockOverhead;
static_assert(kLargestBlock % 4 == 0, "so that size <= kLargestBlock iff its storage fits");

// The class of a block of size bytes (size <= kLargestBlock): the class of
// Round4(size) + kBlockOverhead in fewer steps, since class sizes are
// multiples of 4 and the storage is always above the smallest class.
constexpr uint32_t ClassOfBlock(uint32_t size) {
    return uint32_t(std::bit_width(size + kBlockOverhead - 1)) - std::countr_zero(kSmallestClass);
}
consteval bool ClassOfBlockAgrees() {
    for (uint32_t size = 0; size <= kLargestBlock; ++size)
        if (ClassOfBlock(size) != ClassOf(Round4(size) + kBlockOverhead)) return false;
    return true;
}
static_assert(kBlockOverhead > kSmallestClass && ClassOfBlockAgrees());

void* CacheLink(void* storage) {
    void* link;
    memcpy(&link, static_cast<char*>(storage) + kCacheLinkOffset, sizeof link);
    return link;
}
void SetCacheLink(void* storage, void* link) {
    memcpy(static_cast<char*>(storage) + kCacheLinkOffset, &link, sizeof link);
}

// Class storage starts on a cache line, so that a header is one line and
// the data of a small block the next: a release touches no more lines than
// it must. Larger storage needs only the data alignment.
constexpr uint32_t kCacheLine = 64;

// Widens [lowest, highest] to a header: for storage when it comes from the
// platform (cached storage came from there too) and for pseudo blocks.
void Widen(const void* header) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(header);
    if (a < lowest) lowest = a;
    if (a > highest) highest = a;
}

[[gnu::noinline]] void* PlatformAlloc(uint32_t size, uint32_t alignment) {
    void* storage = nullptr;
    if (posix_memalign(&storage, alignment, size) != 0) return nullptr;
    Widen(storage);
    return storage;
}

// The first storage of class c from the cache, or null.
[[gnu::always_inline]] inline void* PopCached(uint32_t c) {
    void* storage = globalheapinfo.free[c];
    if (storage != nullptr) [[likely]] {
        globalheapinfo.free[c] = CacheLink(storage);
        --globalheapinfo.count;
    }
    return storage;
}

// Puts storage of class c in front of its list.
[[gnu::always_inline]] inline void PushCached(void* storage, uint32_t c) {
    SetCacheLink(storage, globalheapinfo.free[c]);
    globalheapinfo.free[c] = storage;
    ++globalheapinfo.count;
}

// Raw storage of size bytes on a 16-byte boundary, from the cache when it can
// be; null when the platform has none. Under the lock.
[[gnu::always_inline]] inline void* CacheAlloc(uint32_t size) {
    if (size > kLargestClass) return PlatformAlloc(size, kDataAlign);
    const uint32_t c = ClassOf(size);
    void* storage = PopCached(c);
    return storage != nullptr ? storage : PlatformAlloc(kClassSize[c], kCacheLine);
}

// Keeps storage of up to the largest class in the cache (at most kMaxCached
// blocks); gives the rest back to the platform. Under the lock.
[[gnu::always_inline]] inline void CacheFree(void* storage, uint32_t size) {
    if (size > kLargestClass || globalheapinfo.count >= kMaxCached)
        free(storage);
    else
        PushCached(storage, ClassOf(size));
}

// ---- Allocation and release ----

// Links a new block in front of tail and counts it.
[[gnu::always_inline]] inline void Link(BlockHeader* h) {
    ++blkcount;
    h->prev = tail.prev;
    h->next = &tail;
    tail.prev->next = h;
    tail.prev = h;
}

// Writes a block's header fields (not its links) and its guards.
[[gnu::always_inline]] inline void Dress(BlockHeader* h, uint32_t size, SiteId site,
                                         ThreadId thread) {
    h->id = uniqueid++;
    h->thread = thread;
    h->site = site;
    h->size = size;
    const uint64_t left = LeftGuards(size);
    memcpy(&h->guard1, &left, sizeof left);
    memcpy(DataOf(h) + Round4(size), &kRightGuards, sizeof kRightGuards);
}

// A block above kLargeBlockSize takes a slot; a third one while two are live
// is reported. Under the lock.
[[gnu::cold, gnu::noinline]] void ClaimLargeSlot(uint32_t size, SiteId site) {
    if (harmLessExcSize[harmLessNext] != 0) {
        char site0[16], site1[16];
        DecodeDebugId(site0, harmLessExcId[0]);
        DecodeDebugId(site1, harmLessExcId[1]);
        Report(site, "RISKYALLOC %x, already %x@%s#%lld and %x@%s#%lld", size, harmLessExcSize[0],
               site0, static_cast<long long>(harmLessExcUniq[0]), harmLessExcSize[1], site1,
               static_cast<long long>(harmLessExcUniq[1]));
    }
    harmLessExcSize[harmLessNext] = size;
    harmLessExcId[harmLessNext] = site;
    harmLessExcUniq[harmLessNext] = uniqueid;
    harmLessNext = 1 - harmLessNext;
}

// The allocation behind VxMalloc and its relatives; size is 64-bit so that a
// product or a length too large for 32 bits is reported, not cut.
[[gnu::always_inline]] inline void* Allocate(uint64_t size, SiteId site) {
    EnsureStarted();
    const ThreadId thread = n_GetThreadId();
    Lock();
    if (size > kMaxBlockSize) [[unlikely]]
        Report(site, "BIGALLOC %llx", static_cast<unsigned long long>(size));
    if (size > kLargeBlockSize) [[unlikely]]
        ClaimLargeSlot(uint32_t(size), site);
    const uint32_t raw = Round4(uint32_t(size)) + kBlockOverhead;
    auto* h = static_cast<BlockHeader*>(CacheAlloc(raw));
    if (h == nullptr) [[unlikely]]
        Report(site, "ALLOC_FAILED %x bytes", raw);
    Link(h);
    Dress(h, uint32_t(size), site, thread);
    Unlock();
    return DataOf(h);
}

// The general ways of VxMalloc, apart so that its common case makes no call.
[[gnu::noinline]] void* AllocateSlow(uint32_t size, SiteId site) {
    return Allocate(size, site);
}
[[gnu::noinline]] void* UnlockAndAllocate(uint32_t size, SiteId site) {
    Unlock();
    return Allocate(size, site);
}

// The texts of one checking operation (release or length).
struct CheckTexts {
    const char* null;
    const char* invalid;
    const char* released;
    const char* lost;
    bool lostWithId;
};
constexpr CheckTexts kFreeTexts{"NULL_FREE (%08llx)", "INVALID_FREE (%08llx)",
                                "DOUBLE_FREE (%08llx, from %x:%s)",
                                "LOST_BLOCK (%08llx, from %s, id %llx)", true};
constexpr CheckTexts kLengthTexts{"NULL_BLOCKLEN (%08llx)", "INVALID_BLOCKLEN (%08llx)",
                                  "FREED_BLOCKLEN (%08llx, from %x:%s)",
                                  "LOST_BLOCK (%08llx, from %s)", false};

// Whether pointer is the data of a sound live block: its header looks valid,
// it is linked between two headers that look valid, and its guards are
// whole. A pseudo block passes only when acceptPseudo is set: releasing one
// would hand the caller's storage to the cache. (A pointer below kHeaderSize
// gives a header address above highest, which LooksValid refuses.)
[[gnu::always_inline]] inline bool IsSoundBlock(uintptr_t a, bool acceptPseudo) {
    const auto* h = reinterpret_cast<const BlockHeader*>(a - kHeaderSize);
    if (!LooksValid(h) || (h->prev == h && !acceptPseudo)) return false;
    return LooksValid(h->prev) && LooksValid(h->next) && GuardsWhole(h);
}

// Reports the first fault that IsSoundBlock found, making its tests one by
// one in their order. Under the lock; never returns.
[[noreturn, gnu::cold, gnu::noinline]] void
ReportBadBlock(const void* pointer, SiteId site, const CheckTexts& texts, bool acceptPseudo) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(pointer);
    if (a < kHeaderSize) Report(site, texts.null, Addr(pointer));
    const auto* h = reinterpret_cast<const BlockHeader*>(a - kHeaderSize);
    if (!LooksValid(h) || (h->prev == h && !acceptPseudo))
        Report(site, texts.invalid, Addr(pointer));
    char where[16];
    DecodeDebugId(where, h->site);
    if (h->prev == nullptr && h->next == nullptr)
        Report(site, texts.released, Addr(pointer), h->thread, where);
    if (!LooksValid(h->prev) || !LooksValid(h->next)) {
        if (texts.lostWithId)
            Report(site, texts.lost, Addr(pointer), where, static_cast<unsigned long long>(h->id));
        Report(site, texts.lost, Addr(pointer), where);
    }
    const GuardCheck guards = CheckGuards(h);
    Report(site,
           guards.damage == Damage::Left ? "LEFT_DAMAGE (%08llx, from %s) %08x--%08x"
                                         : "RIGHT_DAMAGE (%08llx, from %s) %08x--%08x",
           Addr(pointer), where, guards.word1, guards.word2);
}

// The header of pointer, a sound block; any fault is reported. Under the lock.
[[gnu::always_inline]] inline BlockHeader*
CheckedHeader(const void* pointer, SiteId site, const CheckTexts& texts, bool acceptPseudo) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(pointer);
    if (!IsSoundBlock(a, acceptPseudo)) [[unlikely]]
        ReportBadBlock(pointer, site, texts, acceptPseudo);
    return reinterpret_cast<BlockHeader*>(a - kHeaderSize);
}

// Takes a block out of the chain, marks it released and uncounts it.
[[gnu::always_inline]] inline void Unlink(BlockHeader* h) {
    h->prev->next = h->next;
    h->next->prev = h->prev;
    h->prev = nullptr;
    h->next = nullptr;
    --blkcount;
}

// Unlinks h and hands its storage back; see chain.h.
[[gnu::always_inline]] inline void Release(BlockHeader* h) {
    if (h->size > kLargeBlockSize) {
        for (uint32_t slot = 0; slot < kLargeSlots; ++slot) {
            if (harmLessExcUniq[slot] == h->id) {
                harmLessExcSize[slot] = 0;
                harmLessExcId[slot] = 0;
                harmLessExcUniq[slot] = 0;
                harmLessNext = slot;
                break;
            }
        }
    }
    Unlink(h);
    CacheFree(h, Round4(h->size) + kBlockOverhead);
}

// The general ways of VxFree, apart so that its common case makes no call.
[[gnu::noinline]] void FreeSlow(void* pointer, SiteId site) {
    EnsureStarted();
    Lock();
    Release(CheckedHeader(pointer, site, kFreeTexts, false));
    Unlock();
}
[[gnu::noinline]] void UnlockAndFree(void* pointer, SiteId site) {
    Unlock();
    FreeSlow(pointer, site);
}

// The end of the common cases: wakes a thread waiting for the lock just
// released, then returns what the caller returns.
[[gnu::noinline]] void* WakeAndReturn(void* data) {
    WakeSleeper();
    return data;
}
[[gnu::noinline]] void WakeAndReturn() {
    WakeSleeper();
}

} // namespace

void ReleaseBlock(BlockHeader* h) {
    Release(h);
}

namespace {

// The common case of VxMalloc: the lock is free at the first try and the
// cache holds storage of the class. It makes no call, so that it needs no
// stack frame; every other case takes the general way, which makes all
// tests again. Storage enters the cache only once the heap has started, so
// a call before the start finds it empty and takes the general way, which
// starts the heap. alone: __libc_single_threaded was set (see TryLockOnce).
template <bool alone> [[gnu::always_inline]] inline void* MallocCommon(uint32_t size, SiteId site) {
    if (size > kLargestBlock) [[unlikely]]
        return AllocateSlow(size, site);
    const ThreadId thread = threadIdCache;
    if (thread == 0 || !TryLockOnce<alone>()) [[unlikely]]
        return AllocateSlow(size, site);
    auto* h = static_cast<BlockHeader*>(PopCached(ClassOfBlock(size)));
    if (h == nullptr) [[unlikely]]
        return UnlockAndAllocate(size, site);
    Link(h);
    Dress(h, size, site, thread);
    if (UnlockLeavesSleepers<alone>()) [[unlikely]]
        return WakeAndReturn(DataOf(h));
    return DataOf(h);
}

// The common case of VxFree: a sound block whose storage goes back to the
// cache; no call, as in MallocCommon. Before the start no address lies
// between lowest and highest, so every release takes the general way.
template <bool alone> [[gnu::always_inline]] inline void FreeCommon(void* pointer, SiteId site) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(pointer);
    if (TryLockOnce<alone>()) [[likely]] {
        if (IsSoundBlock(a, false)) [[likely]] {
            auto* h = reinterpret_cast<BlockHeader*>(a - kHeaderSize);
            if (h->size <= kLargestBlock && globalheapinfo.count < kMaxCached) [[likely]] {
                const uint32_t c = ClassOfBlock(h->size);
                Unlink(h);
                PushCached(h, c);
                if (UnlockLeavesSleepers<alone>()) [[unlikely]]
                    return WakeAndReturn();
                return;
            }
        }
        return UnlockAndFree(pointer, site);
    }
    FreeSlow(pointer, site);
}

} // namespace

// A block of size bytes, contents undefined; never null (a fault stops the
// thread). The caller owns it and releases it with VxFree. The common case
// comes in two copies, so that a process with one thread pays for no
// locked instruction and looks for no sleeper.
void* VxMalloc(uint32_t size, SiteId site) {
    if (__libc_single_threaded) [[likely]]
        return MallocCommon<true>(size, site);
    return MallocCommon<false>(size, site);
}

// Checks and releases a block from VxMalloc or its relatives; a fault stops
// the thread. Two copies of the common case, as in VxMalloc.
void VxFree(void* pointer, SiteId site) {
    if (__libc_single_threaded) [[likely]]
        return FreeCommon<true>(pointer, site);
    return FreeCommon<false>(pointer, site);
}

// The size asked for when the block (or pseudo block) was made; checked as by
// VxFree.
uint32_t VxBlockLength(const void* pointer, SiteId site) {
    EnsureStarted();
    Lock();
    const uint32_t size = CheckedHeader(pointer, site, kLengthTexts, true)->size;
    Unlock();
    return size;
}

void VxFreeMD(void* header, SiteId site) {
    VxFree(static_cast<char*>(header) + kHeaderSize, site);
}

// ---- Blocks built on allocation ----

// A new block holding a copy of text and its NUL; the caller owns it.
char* VxStrDup(const char* text, SiteId site) {
    const size_t length = strlen(text) + 1;
    auto* copy = static_cast<char*>(Allocate(length, site));
    memcpy(copy, text, length);
    return copy;
}

// A new block of count x size zero bytes; a product above the largest block
// is reported as BIGALLOC instead of wrapping around. The caller owns it.
void* VxCalloc(uint32_t count, uint32_t size, SiteId site) {
    const uint64_t total = uint64_t(count) * size;
    void* block = Allocate(total, site);
    memset(block, 0, size_t(total));
    return block;
}

// A block that the next VxMallocTmp releases once MemoryState has dropped
// below it; more than 1024 temporaries at once end in a crash dump.
void* VxMallocTmp(uint32_t size, SiteId site) {
    while (nTmpHandles > MemoryState) {
        --nTmpHandles;
        VxFree(TmpHandles[nTmpHandles], site);
    }
    if (nTmpHandles >= kMaxTmpHandles) {
        EnsureStarted();
        Lock();
        Report(site, "TMPALLOC_FULL (%u blocks)", nTmpHandles);
    }
    void* block = Allocate(size, site);
    TmpHandles[nTmpHandles++] = block;
    MemoryState = nTmpHandles;
    return block;
}

// Dresses storage (the caller's, and staying so) as a block that
// VxBlockLength accepts. The header starts at the first 16-byte boundary in
// storage; storage too short for it, the data and the guards is reported.
void* VxPseudoAlloc(uint32_t size, void* storage, uint32_t storageLength, SiteId site) {
    EnsureStarted();
    const ThreadId thread = n_GetThreadId();
    Lock();
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage);
    const uint32_t skip = uint32_t((kDataAlign - start % kDataAlign) % kDataAlign);
    const uint64_t rounded = (uint64_t(size) + 3) & ~uint64_t(3);
    if (size > kMaxBlockSize || storageLength < skip + rounded + kBlockOverhead)
        Report(site, "SHORT_PSEUDO_STORAGE (%u < %llu + %u)", storageLength,
               static_cast<unsigned long long>(rounded), skip + kBlockOverhead);
    auto* h = reinterpret_cast<BlockHeader*>(start + skip);
    Widen(h);
    h->prev = h;
    h->next = h;
    Dress(h, size, site, thread);
    Unlock();
    return DataOf(h);
}

// The block in *holder, replaced by a new one when it is smaller than size;
// the holder keeps it (0 or all ones: none yet).
void* VxAllocSharedBuf(void** holder, uint32_t size, SiteId site) {
    const auto none = reinterpret_cast<void*>(~uintptr_t(0));
    if (*holder != nullptr && *holder != none && size > VxBlockLength(*holder, site)) {
        VxFree(*holder, site);
        *holder = none;
    }
    if (*holder == nullptr || *holder == none) *holder = VxMalloc(size, site);
    return *holder;
}

// Raw storage of at least size bytes on a 16-byte boundary; null when the
// platform has none. Give it back with OptFree and the same size.
void* OptAlloc(uint32_t size) {
    EnsureStarted();
    Lock();
    void* storage = CacheAlloc(size);
    Unlock();
    return storage;
}

void OptFree(void* storage, uint32_t size) {
    EnsureStarted();
    Lock();
    CacheFree(storage, size);
    Unlock();
}

int GarbageCollect() {
    return 0;
}
void VxHeapCheck() {}
void StartSafeMallocThread() {}
void StopSafeMallocThread() {}
uint32_t GetMallocZone() {
    return 0;
}
void SetMallocZone(uint32_t /*zone*/) {}

// ---- Site id text and fatal errors ----

namespace {

constexpr char SymbolChar(uint32_t value) {
    if (value < 26) return char('A' + value);
    if (value < 36) return char('0' + value - 26);
    constexpr char kOthers[] = "@&- ";
    return value < 40 ? kOthers[value - 36] : '?';
}

// Every symbol maps back to its value.
consteval bool SymbolsRoundTrip() {
    for (uint32_t v = 0; v < 40; ++v)
        if (SiteSymbol(SymbolChar(v)) != v) return false;
    return true;
}
static_assert(SymbolsRoundTrip());

} // namespace

// Writes the site's tag, ":" and line into out (at least 16 bytes), e.g.
// 0x109D0026 as "C0N:38". Trailing "A" symbols and blanks are not written.
void DecodeDebugId(char* out, SiteId site) {
    char* at = out;
    uint32_t t = site >> 16;
    while (t != 0) {
        const uint32_t d = t / 1600;
        if (d != 39) *at++ = SymbolChar(d);
        t = (t - d * 1600) * 40;
    }
    *at++ = ':';
    char digits[8];
    int n = 0;
    uint32_t line = site & 0xFFFF;
    do {
        digits[n++] = char('0' + line % 10);
        line /= 10;
    } while (line != 0);
    while (n > 0)
        *at++ = digits[--n];
    *at = 0;
}

void VxFatalError(const char* message, SiteId site) {
    char where[16];
    DecodeDebugId(where, site);
    fprintf(stderr, "%s (%s)\n", message, where);
    fflush(stderr);
    for (;;)
        n_Sleep(1000);
}
