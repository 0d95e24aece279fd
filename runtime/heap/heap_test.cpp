// heap_test.cpp -- tests of the checked heap that end without a fault:
// blocks, ids, the cache, large blocks, pseudo and temporary blocks, site id
// text, threads and the crypto library's allocations.
#include "heap/heap.h"
#include "heap/heaptest.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/single_threaded.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "thread/thread.h"

namespace {


// blkcount, from the head line of an empty listing.
uint32_t LiveBlocks() {
    const std::string text = Dump(INT64_MAX, 0, 0).text;
    const size_t at = text.find(" - ");
    unsigned count = 0;
    EXPECT_EQ(sscanf(text.c_str() + at, " - %u total blocks allocated", &count), 1) << text;
    return count;
}


// Nothing else in this program touches the heap before main, so these are
// the heap's first moments.
const uint64_t idBeforeAnyBlock = NextId();
void* const firstBlock = VxMalloc(1, Here(tag::Test));

TEST(Blocks, FirstBlockHasId3AndIdsAreNeverReused) {
    EXPECT_EQ(idBeforeAnyBlock, 3u);
    char address[32];
    snprintf(address, sizeof address, " at %llx",
             static_cast<unsigned long long>(uintptr_t(firstBlock)));
    const std::string only = Dump(3, 4, 1).text;
    EXPECT_NE(only.find(", 1 in range:\n"), std::string::npos) << only;
    EXPECT_NE(only.find(address), std::string::npos) << only << "wanted the block" << address;

    const uint64_t start = NextId();
    void* a = VxMalloc(8, Here(tag::Test));
    VxFree(a, Here(tag::Test));
    void* b = VxMalloc(8, Here(tag::Test)); // likely the same storage, still a new id
    EXPECT_EQ(NextId(), start + 2);
    VxFree(b, Here(tag::Test));
}

TEST(Blocks, EverySizeGivesAlignedUsableDataOfThatLength) {
    const uint32_t sizes[] = {0,  1,    3,    4,    5,    8,    47,     48,
                              49, 2047, 2048, 2049, 4016, 4017, 100000, 3u << 20};
    const uint32_t before = LiveBlocks();
    for (uint32_t size : sizes) {
        auto* data = static_cast<unsigned char*>(VxMalloc(size, Here(tag::Test)));
        EXPECT_EQ(uintptr_t(data) % alignof(std::max_align_t), 0u) << "VxMalloc(" << size << ")";
        memset(data, 0xA5, size);
        EXPECT_EQ(VxBlockLength(data, Here(tag::Test)), size) << "VxMalloc(" << size << ")";
        EXPECT_EQ(LiveBlocks(), before + 1) << "VxMalloc(" << size << ")";
        VxFree(data, Here(tag::Test));
    }
    EXPECT_EQ(LiveBlocks(), before);
}

// A block takes the smallest class of raw storage that holds its size plus
// the overhead: released class storage comes back as that block. The rows
// at a class's edge catch a block given storage too small for it.
TEST(BlockCache, EachBlockUsesTheSmallestClassThatHoldsIt) {
    struct Row {
        int line;
        uint32_t size;      // asked of VxMalloc
        uint32_t classSize; // storage that must be reused for it
        bool reused;        // whether that storage fits
    };
    const Row rows[] = {
        {__LINE__, 0, 128, true},      {__LINE__, 5, 128, true},     {__LINE__, 48, 128, true},
        {__LINE__, 49, 128, false},    {__LINE__, 49, 256, true},    {__LINE__, 1968, 2048, true},
        {__LINE__, 1969, 2048, false}, {__LINE__, 2048, 4096, true}, {__LINE__, 4016, 4096, true},
        {__LINE__, 4017, 4096, false},
    };
    for (const Row& row : rows) {
        void* storage = OptAlloc(row.classSize);
        ASSERT_NE(storage, nullptr);
        OptFree(storage, row.classSize);
        void* data = VxMalloc(row.size, Here(tag::Test));
        EXPECT_EQ(data == static_cast<char*>(storage) + 64, row.reused)
            << "row at line " << row.line << ": VxMalloc(" << row.size << ") after releasing class "
            << row.classSize << ": storage " << storage << ", data " << data;
        VxFree(data, Here(tag::Test));
    }
}

// The cache keeps at most 4096 blocks; the rest go back to the platform, and
// blocks made afterwards come from both.
TEST(BlockCache, ReleasingMoreBlocksThanItKeepsLeavesTheHeapSound) {
    constexpr int kBlocks = 5000;
    const uint32_t before = LiveBlocks();
    void* blocks[kBlocks];
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kBlocks; ++i) {
            blocks[i] = VxMalloc(16 + i % 200, Here(tag::Test));
            memset(blocks[i], i, 16 + i % 200);
        }
        EXPECT_EQ(LiveBlocks(), before + kBlocks);
        for (void* block : blocks)
            VxFree(block, Here(tag::Test));
        EXPECT_EQ(LiveBlocks(), before);
    }
}

TEST(Blocks, CopiesAndZeroedBlocks) {
    const char* texts[] = {"", "x", "hello world"};
    for (const char* text : texts) {
        char* copy = VxStrDup(text, Here(tag::Test));
        EXPECT_STREQ(copy, text);
        EXPECT_EQ(VxBlockLength(copy, Here(tag::Test)), strlen(text) + 1);
        VxFree(copy, Here(tag::Test));
    }
    // Dirty storage of the class first, so that zeroes are not luck.
    void* dirty = VxMalloc(300, Here(tag::Test));
    memset(dirty, 0xFF, 300);
    VxFree(dirty, Here(tag::Test));
    auto* zeroed = static_cast<unsigned char*>(VxCalloc(30, 10, Here(tag::Test)));
    EXPECT_EQ(VxBlockLength(zeroed, Here(tag::Test)), 300u);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(zeroed[i], 0) << "byte " << i;
    VxFree(zeroed, Here(tag::Test));
}

// Blocks above 64 MiB: two may be live at once, in any order of release.
TEST(LargeBlocks, TwoAreAcceptedAndASlotIsFreedByEitherRelease) {
    constexpr uint32_t k65MiB = 65u << 20;
    const uint32_t before = LiveBlocks();
    void* a = VxMalloc(k65MiB, Here(tag::Test));
    void* b = VxMalloc(k65MiB, Here(tag::Test));
    VxFree(a, Here(tag::Test));
    void* c = VxMalloc(k65MiB, Here(tag::Test)); // takes the slot a left
    VxFree(c, Here(tag::Test));
    c = VxMalloc(k65MiB, Here(tag::Test));
    VxFree(b, Here(tag::Test));
    void* d = VxMalloc(k65MiB + 1, Here(tag::Test)); // takes the slot b left
    EXPECT_EQ(VxBlockLength(d, Here(tag::Test)), k65MiB + 1);
    VxFree(c, Here(tag::Test));
    VxFree(d, Here(tag::Test));
    void* e = VxMalloc(k65MiB, Here(tag::Test));
    void* f = VxMalloc(k65MiB, Here(tag::Test));
    VxFree(e, Here(tag::Test));
    VxFree(f, Here(tag::Test));
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(PseudoBlocks, DressCallerStorageAndStayOutOfTheChain) {
    alignas(16) static unsigned char storage[256];
    struct Row {
        int line;
        uint32_t offset; // of the storage handed over, from a 16-byte boundary
        uint32_t size;
        uint32_t length; // just enough
    };
    const Row rows[] = {
        {__LINE__, 0, 10, 12 + kBlockOverhead},
        {__LINE__, 0, 0, kBlockOverhead},
        {__LINE__, 4, 10, 12 + 12 + kBlockOverhead},
        {__LINE__, 15, 33, 1 + 36 + kBlockOverhead},
    };
    const uint32_t before = LiveBlocks();
    for (const Row& row : rows) {
        unsigned char* at = storage + row.offset;
        memset(storage, 0, sizeof storage);
        auto* data =
            static_cast<unsigned char*>(VxPseudoAlloc(row.size, at, row.length, Here(tag::Test)));
        EXPECT_EQ(uintptr_t(data) % 16, 0u) << "row at line " << row.line;
        EXPECT_GE(data, at + 64) << "row at line " << row.line;
        EXPECT_LE(data + row.size + 16, at + row.length) << "row at line " << row.line;
        EXPECT_EQ(VxBlockLength(data, Here(tag::Test)), row.size) << "row at line " << row.line;
    }
    EXPECT_EQ(LiveBlocks(), before);
}

// A function that makes temporaries keeps the mark of its entry; the next
// temporary after it releases what it made.
TEST(TemporaryBlocks, AreReleasedByTheNextTemporaryAfterTheirScope) {
    const uint32_t before = LiveBlocks();
    void* outer = VxMallocTmp(10, Here(tag::Test));
    {
        TmpScope scope;
        VxMallocTmp(20, Here(tag::Test));
        VxMallocTmp(30, Here(tag::Test));
        EXPECT_EQ(LiveBlocks(), before + 3);
    }
    void* next = VxMallocTmp(40, Here(tag::Test));
    EXPECT_EQ(LiveBlocks(), before + 2) << "the two inner temporaries should be gone";
    EXPECT_EQ(VxBlockLength(outer, Here(tag::Test)), 10u);
    EXPECT_EQ(VxBlockLength(next, Here(tag::Test)), 40u);
    MemoryState = 0; // the next temporary releases all of them
    VxMallocTmp(1, Here(tag::Test));
    EXPECT_EQ(LiveBlocks(), before + 1);
}

TEST(SharedBuffer, GrowsOnlyWhenTooSmall) {
    const uint32_t before = LiveBlocks();
    for (uintptr_t none : {uintptr_t(0), ~uintptr_t(0)}) {
        void* holder = reinterpret_cast<void*>(none);
        void* first = VxAllocSharedBuf(&holder, 100, Here(tag::Test));
        EXPECT_EQ(holder, first);
        EXPECT_EQ(VxBlockLength(first, Here(tag::Test)), 100u);
        EXPECT_EQ(VxAllocSharedBuf(&holder, 60, Here(tag::Test)), first);
        EXPECT_EQ(VxAllocSharedBuf(&holder, 100, Here(tag::Test)), first);
        void* bigger = VxAllocSharedBuf(&holder, 101, Here(tag::Test));
        EXPECT_EQ(holder, bigger);
        EXPECT_EQ(VxBlockLength(bigger, Here(tag::Test)), 101u);
        EXPECT_EQ(LiveBlocks(), before + 1);
        VxFree(holder, Here(tag::Test));
    }
}

TEST(SiteIds, DecodeToTagColonLine) {
    struct Row {
        int line;
        SiteId site;
        const char* want;
    };
    const Row rows[] = {
        {__LINE__, 0x109D0026, "C0N:38"},
        {__LINE__, 7, ":7"},
        {__LINE__, MakeSiteId(SiteTag("TST"), 9999), "TST:9999"},
        {__LINE__, MakeSiteId(SiteTag("HEA"), 12), "HE:12"}, // a last "A" is not written
        {__LINE__, MakeSiteId(SiteTag("BAA"), 1), "B:1"},
        {__LINE__, MakeSiteId(SiteTag("AAB"), 1), "AAB:1"},
        {__LINE__, MakeSiteId(SiteTag("@&-"), 2), "@&-:2"},
        {__LINE__, MakeSiteId(SiteTag("A B"), 3), "AB:3"}, // blanks are not written
        {__LINE__, MakeSiteId(SiteTag("   "), 4), ":4"},
        {__LINE__, MakeSiteId(SiteTag("Z99"), 0), "Z99:0"},
        {__LINE__, 0xFFFFFFFF, "?-P:65535"}, // no valid site is this
    };
    for (const Row& row : rows) {
        char out[16];
        memset(out, 'x', sizeof out);
        DecodeDebugId(out, row.site);
        EXPECT_STREQ(out, row.want)
            << "row at line " << row.line << ": site " << std::hex << row.site;
    }
}

// Threads allocating and releasing at once leave an intact chain and an
// exact count.
TEST(Concurrency, ThreadsLeaveAnIntactChainAndAnExactCount) {
    constexpr int kThreads = 4;
    constexpr int kLive = 64;
    struct Worker {
        int seed;
        std::atomic<int>* holding;
        std::atomic<bool>* finish;
        std::array<void*, kLive> blocks{};
    };
    std::atomic<int> holding{0};
    std::atomic<bool> finish{false};
    std::array<Worker, kThreads> workers;
    std::array<ThreadHandle, kThreads> handles;
    const uint32_t before = LiveBlocks();
    for (int i = 0; i < kThreads; ++i) {
        workers[i] = Worker{i + 1, &holding, &finish, {}};
        ASSERT_EQ(n_CreateThread(
                      &handles[i], "alloc",
                      [](void* arg) -> void* {
                          auto* w = static_cast<Worker*>(arg);
                          std::minstd_rand random(w->seed);
                          for (int round = 0; round < 1000000; ++round) {
                              void*& slot = w->blocks[random() % kLive];
                              if (slot != nullptr) {
                                  VxFree(slot, Here(tag::Test));
                                  slot = nullptr;
                              } else {
                                  const uint32_t size = random() % 3000;
                                  slot = VxMalloc(size, Here(tag::Test));
                                  memset(slot, 0x5A, size);
                              }
                          }
                          ++*w->holding;
                          while (!w->finish->load())
                              n_Sleep(1);
                          for (void*& slot : w->blocks) {
                              if (slot != nullptr) VxFree(slot, Here(tag::Test));
                          }
                          return nullptr;
                      },
                      &workers[i], 0),
                  0);
    }
    while (holding.load() < kThreads)
        n_Sleep(1);
    uint32_t held = 0;
    for (const Worker& w : workers)
        for (void* block : w.blocks)
            held += block != nullptr;
    const std::string listing = Dump(0, 0, 0).text;
    EXPECT_EQ(listing.find("destroyed"), std::string::npos) << listing;
    EXPECT_EQ(LiveBlocks(), before + held);
    finish = true;
    for (ThreadHandle h : handles)
        n_JoinThread(h);
    EXPECT_EQ(LiveBlocks(), before);
}

// Blocks made while the process has one thread (when the lock takes no
// locked instruction) stay sound once a second thread exists: that thread
// releases half of them while both threads allocate and release at once.
// Run in a fresh process, so that no earlier test has started a thread.
void SecondThreadScenario() {
    constexpr int kEarly = 256;
    constexpr int kRounds = 1000000;
    bool ok = true;
    auto check = [&ok](bool good, const char* what) {
        if (!good) fprintf(stderr, "failed: %s\n", what);
        ok = ok && good;
    };
    check(__libc_single_threaded, "the process starts with one thread");
    const uint32_t before = LiveBlocks();
    std::array<unsigned char*, kEarly> early;
    for (int i = 0; i < kEarly; ++i) {
        early[i] = static_cast<unsigned char*>(VxMalloc(uint32_t(8 * i), Here(tag::Test)));
        memset(early[i], i, size_t(8 * i));
    }
    // Each thread churns through blocks of its own; the second one also
    // releases the odd early blocks, made before it existed.
    auto churn = [](void* arg) -> void* {
        auto** blocks = static_cast<unsigned char**>(arg);
        std::minstd_rand random{blocks != nullptr ? 7u : 11u};
        std::array<void*, 32> live{};
        for (int round = 0; round < kRounds; ++round) {
            void*& slot = live[random() % live.size()];
            if (slot != nullptr) {
                VxFree(slot, Here(tag::Test));
                slot = nullptr;
            } else {
                slot = VxMalloc(random() % 3000, Here(tag::Test));
            }
            if (blocks != nullptr && round % 1000 == 0 && round / 1000 < kEarly / 2) {
                VxFree(blocks[2 * (round / 1000) + 1], Here(tag::Test));
                blocks[2 * (round / 1000) + 1] = nullptr;
            }
        }
        for (void* block : live)
            if (block != nullptr) VxFree(block, Here(tag::Test));
        return nullptr;
    };
    ThreadHandle second;
    check(n_CreateThread(&second, "second", churn, early.data(), 0) == 0, "second thread started");
    check(!__libc_single_threaded, "the process has two threads");
    churn(nullptr);
    n_JoinThread(second);

    const std::string listing = Dump(0, 0, 0).text;
    check(listing.find("destroyed") == std::string::npos, "the chain is intact");
    check(LiveBlocks() == before + kEarly / 2, "the count holds the even early blocks");
    for (int i = 0; i < kEarly; i += 2) {
        const auto* block = early[i];
        check(std::all_of(block, block + 8 * i, [i](unsigned char c) { return c == uint8_t(i); }),
              "an early block kept its bytes");
        VxFree(early[i], Here(tag::Test));
    }
    check(LiveBlocks() == before, "every block released");
    exit(ok ? 0 : 1);
}

TEST(Concurrency, BlocksMadeBeforeASecondThreadStaySoundAfterIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SecondThreadScenario(), testing::ExitedWithCode(0), "");
}

// Released for the thread that calls it, and only its blocks.
TEST(EndCheck, ReleasesTheCallingThreadsBlocksOnly) {
    void* mine = VxMalloc(16, Here(tag::Test));
    const uint32_t before = LiveBlocks();
    struct Shared {
        uint32_t during = 0;
        uint32_t after = 0;
    } shared;
    ThreadHandle t;
    ASSERT_EQ(n_CreateThread(
                  &t, "orphans",
                  [](void* arg) -> void* {
                      auto* s = static_cast<Shared*>(arg);
                      for (int i = 0; i < 3; ++i)
                          VxMalloc(100 + i, Here(tag::Test));
                      s->during = LiveBlocks();
                      SafeMallocEndCheck(0);
                      s->after = LiveBlocks();
                      SafeMallocEndCheck(1); // none left: returns quietly
                      return nullptr;
                  },
                  &shared, 0),
              0);
    n_JoinThread(t);
    EXPECT_EQ(shared.during, before + 3);
    EXPECT_EQ(shared.after, before);
    EXPECT_EQ(VxBlockLength(mine, Here(tag::Test)), 16u);
    VxFree(mine, Here(tag::Test));
}

TEST(Crypto, AllocationsOfTheCryptoLibraryAreHeapBlocks) {
    ASSERT_EQ(RouteCryptoMemory(), 0);
    void* block = OPENSSL_malloc(77);
    EXPECT_EQ(VxBlockLength(block, Here(tag::Test)), 77u);
    memcpy(block, "keep me", 8);
    block = OPENSSL_realloc(block, 5000);
    EXPECT_EQ(VxBlockLength(block, Here(tag::Test)), 5000u);
    EXPECT_STREQ(static_cast<char*>(block), "keep me");
    OPENSSL_free(block);
    OPENSSL_free(nullptr);

    // A digest's context is one of our blocks, released with it. The first
    // digest sets up tables that the library keeps, so count the second.
    auto md5 = [](const char* text) {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EXPECT_GT(VxBlockLength(context, Here(tag::Test)), 0u);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        EVP_DigestUpdate(context, text, strlen(text));
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
        for (unsigned i = 0; i < length; ++i)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        return std::string(hex);
    };
    EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    const uint32_t before = LiveBlocks();
    EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(LiveBlocks(), before);
}

} // namespace
