// dump.cpp -- heap diagnostics: the crash dump, listings of live blocks and
// the end-of-thread check for orphaned blocks.
//
// Every walk here is bounded by the block count, so that a cycle of
// valid-looking headers cannot make a dump endless.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "heap/chain.h"
#include "time/time.h"
#include "version.h"

const char* crashfile = "crash.log";
void (*CrashHandler)() = nullptr;

namespace {

constexpr uint32_t kCrashListMax = 1024; // most recent blocks listed by a crash dump

// How far the chain can be followed forward from head.
struct ChainWalk {
    uint32_t accepted; // blocks whose header looks valid and that point back at their predecessor
    bool intact;       // all blkcount blocks accepted and the walk ended on tail
};

ChainWalk WalkChain() {
    const BlockHeader* before = &head;
    const BlockHeader* at = head.next;
    uint32_t n = 0;
    while (n < blkcount && at != nullptr && at != &tail && LooksValid(at) && at->prev == before) {
        before = at;
        at = at->next;
        ++n;
    }
    return {n, n == blkcount && at == &tail && tail.prev == before};
}

struct SiteText {
    char text[16];
};
SiteText SiteOf(const BlockHeader* h) {
    SiteText s;
    DecodeDebugId(s.text, h->site);
    return s;
}

// Appends the guard state of a block to a listing line: two blanks before the
// damage in a crash dump, a tab in a detailed listing.
void PrintDamage(FILE* out, const BlockHeader* h, const char* gap) {
    const GuardCheck g = CheckGuards(h);
    if (g.damage == Damage::Left) fprintf(out, "%sLEFT_DAMAGE %08x--%08x", gap, g.word1, g.word2);
    if (g.damage == Damage::Right) fprintf(out, "%sRIGHT_DAMAGE %08x--%08x", gap, g.word1, g.word2);
}

// The backward listing of a destroyed chain: from tail while the headers look
// valid, at most limit blocks. Returns the number listed.
template <class PrintBlock> uint32_t ListBackwards(uint32_t limit, PrintBlock print) {
    uint32_t listed = 0;
    for (const BlockHeader* h = tail.prev; listed < limit && h != &head && LooksValid(h);
         h = h->prev) {
        print(h);
        ++listed;
    }
    return listed;
}

void ListCrashBlocks(FILE* out) {
    const ChainWalk walk = WalkChain();
    auto line = [out](const BlockHeader* h) {
        fprintf(out, "%x:%s - 0x%x bytes at %llx, id %llx\n", h->thread, SiteOf(h).text, h->size,
                Addr(DataOf(h)), static_cast<unsigned long long>(h->id));
        fflush(out);
    };
    if (walk.intact) {
        fprintf(out, "Most recent blocks, in reverse order:\n");
        uint32_t listed = 0;
        for (const BlockHeader* h = tail.prev; h != &head && listed < kCrashListMax;
             h = h->prev, ++listed) {
            fprintf(out, "%x:%s - %x bytes at %llx, id %llx", h->thread, SiteOf(h).text, h->size,
                    Addr(DataOf(h)), static_cast<unsigned long long>(h->id));
            PrintDamage(out, h, "  ");
            fprintf(out, "\n");
            fflush(out);
        }
        return;
    }
    fprintf(out, "Block chain is destroyed after %d blocks:\n", walk.accepted);
    const BlockHeader* h = head.next;
    for (uint32_t i = 0; i < walk.accepted; ++i, h = h->next)
        line(h);
    fprintf(out, "End of list (in reverse order):\n");
    const uint32_t listed = ListBackwards(std::min(blkcount, kCrashListMax), line);
    fprintf(out, "(%d blocks have been listed in reverse order)\n", listed);
}

} // namespace

void CrashDumpLocked(SiteId site, const char* reason, va_list args) {
    char stamp[32];
    char where[16];
    const ThreadId thread = n_GetThreadId();
    DecodeDebugId(where, site);
    // Said first, so that it stands apart when the record itself goes to
    // standard error too.
    fprintf(stderr, "\nCrash dump at %x:%s, suspended\n", thread, where);
    fflush(stderr);

    FILE* file = fopen(crashfile, "a");
    FILE* out = file != nullptr ? file : stderr;
    sprinttime(stamp);
    fprintf(out, "\n********\n%s Crash dump, from Vexal %s %s", stamp, RELEASE, BUILD);
    fprintf(out, " at %x:%s\nReason: ", thread, where);
    vfprintf(out, reason, args);
    fprintf(out, "\n%d blocks currently allocated\n", blkcount);
    fflush(out);

    ListCrashBlocks(out);

    fflush(out);
    sprinttime(stamp);
    fprintf(out, "\n%s End of dump\n", stamp);
    fflush(out);
    if (file != nullptr) fclose(file);

    if (CrashHandler != nullptr) CrashHandler();
    fprintf(stderr, "Memory corruption detected, dump saved to file '%s'\n", crashfile);
    fprintf(stderr, "Please send that file to Kavrion support (support@kavrion.example), "
                    "with a few words on what you were doing.\n");
    fflush(stderr);
    for (;;)
        n_Sleep(1000);
}

void Report(SiteId site, const char* reason, ...) {
    va_list args;
    va_start(args, reason);
    CrashDumpLocked(site, reason, args);
}

// Takes the heap lock for good, writes the dump and stops the calling thread.
void CrashDump(SiteId site, const char* reason, ...) {
    StartSafeMalloc();
    Lock();
    va_list args;
    va_start(args, reason);
    CrashDumpLocked(site, reason, args);
}

// ---- Listing of live blocks ----

namespace {

// One site of a summary listing: its first block in the range and its totals.
struct SiteTotal {
    SiteId site;
    const BlockHeader* first; // null: slot empty
    uint64_t bytes;           // sizes of the range's blocks from this site
    uint32_t inRange;         // the range's blocks from this site
    uint32_t before;          // blocks from this site before the range
};
constexpr uint32_t kSummarySlots = 4096;         // a power of two; filled to half at most
std::array<SiteTotal, kSummarySlots> siteTotals; // under the lock
uint32_t siteTotalsUsed;

// The slot of site, made when insert is set and there is room; null otherwise.
SiteTotal* FindSite(SiteId site, bool insert) {
    uint32_t i = (site * 2654435761u) & (kSummarySlots - 1);
    for (;; i = (i + 1) & (kSummarySlots - 1)) {
        SiteTotal& slot = siteTotals[i];
        if (slot.first == nullptr) {
            if (!insert || siteTotalsUsed >= kSummarySlots / 2) return nullptr;
            ++siteTotalsUsed;
            slot.site = site;
            return &slot;
        }
        if (slot.site == site) return &slot;
    }
}

// Totals of the site of block b counted by walking: the rare way, for sites
// that found no slot.
SiteTotal CountSite(const BlockHeader* b, const BlockHeader* start, const BlockHeader* end) {
    SiteTotal t{b->site, b, 0, 0, 0};
    for (const BlockHeader* h = head.next; h != start; h = h->next)
        if (h->site == b->site) ++t.before;
    for (const BlockHeader* h = start; h != end; h = h->next) {
        if (h->site != b->site) continue;
        if (t.inRange == 0) t.first = h;
        ++t.inRange;
        t.bytes += h->size;
    }
    return t;
}

// One line per site at its first block in [start, end) of an intact chain.
void ListSummary(FILE* out, const BlockHeader* start, const BlockHeader* end) {
    siteTotals.fill(SiteTotal{});
    siteTotalsUsed = 0;
    for (const BlockHeader* h = start; h != end; h = h->next) {
        SiteTotal* t = FindSite(h->site, true);
        if (t == nullptr) continue;
        if (t->first == nullptr) t->first = h;
        ++t->inRange;
        t->bytes += h->size;
    }
    for (const BlockHeader* h = head.next; h != start; h = h->next)
        if (SiteTotal* t = FindSite(h->site, false)) ++t->before;
    for (const BlockHeader* h = start; h != end; h = h->next) {
        const SiteTotal* t = FindSite(h->site, false);
        SiteTotal counted;
        if (t == nullptr) {
            counted = CountSite(h, start, end);
            t = &counted;
        }
        if (t->first != h) continue;
        fprintf(out, "  %x:%s - %llu bytes in %u blocks (%u in total)\n", h->thread, SiteOf(h).text,
                static_cast<unsigned long long>(t->bytes), t->inRange, t->inRange + t->before);
    }
}

// Number of leading printable bytes (32 to 126) in a block's data.
uint32_t PrintableRun(const BlockHeader* h) {
    const unsigned char* data = DataOf(h);
    uint32_t n = 0;
    while (n < h->size && data[n] >= 32 && data[n] <= 126)
        ++n;
    return n;
}

void ListDetailed(FILE* out, const BlockHeader* start, const BlockHeader* end) {
    for (const BlockHeader* h = start; h != end; h = h->next) {
        fprintf(out, "  %x:%s - %x bytes at %llx", h->thread, SiteOf(h).text, h->size,
                Addr(DataOf(h)));
        // Short texts, with or without their NUL, are shown.
        if (h->size < 40) {
            const uint32_t n = PrintableRun(h);
            if (n >= 1 && h->size - n <= 1)
                fprintf(out, "\t\"%.*s\"", int(n), reinterpret_cast<const char*>(DataOf(h)));
        }
        PrintDamage(out, h, "\t");
        fprintf(out, "\n");
    }
}

} // namespace

// Lists the live blocks with first <= id < end (see heap.h); returns the id
// the next block will get.
uint64_t MemoryDump(FILE* stream, int64_t first, int64_t end, int detailed) {
    StartSafeMalloc();
    Lock();
    const ChainWalk walk = WalkChain();
    if (!walk.intact) {
        fprintf(stream, "Block chain is destroyed after %d/%d blocks:\n", walk.accepted, blkcount);
        const BlockHeader* h = head.next;
        for (uint32_t i = 0; i < walk.accepted; ++i, h = h->next)
            fprintf(stream, "%x:%s - %x bytes at %llx\n", h->thread, SiteOf(h).text, h->size,
                    Addr(DataOf(h)));
        fflush(stream);
        fprintf(stream, "End of list (in reverse order):\n");
        const uint32_t listed = ListBackwards(blkcount, [stream](const BlockHeader* b) {
            fprintf(stream, "%x:%s - %x bytes\n", b->thread, SiteOf(b).text, b->size);
        });
        fprintf(stream, "(%d blocks have been listed in reverse order)\n", listed);
        const uint64_t next = uniqueid;
        Unlock();
        fflush(stream);
        return next;
    }

    // The range [start, stop) of the chain, found backwards from tail.
    const BlockHeader* stop = &tail;
    uint32_t steps = 0;
    if (end < 0) {
        for (int64_t skip = -end; skip > 0 && steps < blkcount && stop->prev != &head;
             --skip, ++steps)
            stop = stop->prev;
    } else {
        const uint64_t limit = end == 0 ? uniqueid : uint64_t(end);
        while (steps < blkcount && stop->prev != &head && stop->prev->id >= limit) {
            stop = stop->prev;
            ++steps;
        }
    }
    const BlockHeader* start = stop;
    uint32_t inRange = 0;
    if (first < 0) {
        for (int64_t take = -first; take > 0 && inRange < blkcount && start->prev != &head;
             --take, ++inRange)
            start = start->prev;
    } else {
        const uint64_t from = first == 0 ? 1 : uint64_t(first);
        while (inRange < blkcount && start->prev != &head && start->prev->id >= from) {
            start = start->prev;
            ++inRange;
        }
    }

    char stamp[32];
    sprinttime(stamp);
    fprintf(stream, "%s - %d total blocks allocated, %d in range:\n", stamp, blkcount, inRange);
    if (inRange > 0) {
        if (detailed != 0)
            ListDetailed(stream, start, stop);
        else
            ListSummary(stream, start, stop);
    }
    const uint64_t next = uniqueid;
    Unlock();
    fflush(stream);
    return next;
}

// ---- End-of-thread check ----

// Releases (report 0) or reports (otherwise, as ORPHAN_BLOCKS at the oldest
// one's site) the live blocks of the calling thread.
void SafeMallocEndCheck(uint8_t report) {
    StartSafeMalloc();
    const ThreadId me = n_GetThreadId();
    Lock();
    bool orphans = false;
    SiteId oldest = 0;
    BlockHeader* before = &head;
    BlockHeader* at = head.next;
    for (uint32_t steps = 0, limit = blkcount;
         steps < limit && at != nullptr && at != &tail && LooksValid(at) && at->prev == before;
         ++steps) {
        BlockHeader* next = at->next;
        if (at->thread == me) {
            if (!orphans) oldest = at->site;
            orphans = true;
            if (report == 0) {
                ReleaseBlock(at);
                at = next;
                continue;
            }
        }
        before = at;
        at = next;
    }
    if (report != 0 && orphans) Report(oldest, "ORPHAN_BLOCKS");
    Unlock();
}
