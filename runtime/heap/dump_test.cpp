// dump_test.cpp -- tests of heap faults, the crash dump, listings of live
// blocks and the end-of-thread check.
//
// A fault never returns: each one runs in a child process, in a temporary
// directory of its own, which the test ends once the dump is complete.
#include "heap/heap.h"
#include "heap/heaptest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "heap/chain.h"
#include "thread/thread.h"

#if defined(__SANITIZE_ADDRESS__)
// A failed platform allocation must come back as null, as it does without
// the sanitizer, so that the heap reports it.
extern "C" const char* __asan_default_options() {
    // The sanitizer's runtime looks this function up by name as the process starts, so the option
    // is in force before the first test allocates.
    return "allocator_may_return_null=1";
}
#endif

namespace {


// The attribute makes the compiler check arguments against the format, which is parameter 1; the
// arguments start at parameter 2.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    // vsnprintf cuts a longer text at 511 characters without an error, so an expected text must
    // stay below that or the comparison fails oddly.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Goes through DecodeDebugId, as the dump does, so expected lines follow the heap's own way of
// writing a site.
std::string SiteText(SiteId site) {
    char text[16];
    DecodeDebugId(text, site);
    return text;
}

// The type matches the %llx with which expected addresses are printed.
unsigned long long A(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Steps back over the 64 bytes between a block's header and its data. The tests use it to read ids
// and to damage links, sizes and sites, so the distance must match the heap's layout.
BlockHeader* HeaderOf(void* data) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(data) - 64);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}


// ---- Child processes ----

constexpr auto kDeadline = std::chrono::seconds(10);
// Holds the default file name, so a test that changes crashfile needs a done condition of its own
// in RunChild.
const char kClosing[] = "Memory corruption detected, dump saved to file 'crash.log'\n";

// What a child left behind.
struct Child {
    pid_t pid = 0;         // also the id of its main thread
    std::string log;       // its crash.log
    std::string err;       // its standard error
    bool finished = false; // what was awaited appeared before the deadline
    bool asleep = false;   // a moment later it was still alive and had not returned
};

// Whether a crash record and the two closing lines are complete.
bool DumpComplete(const std::string& log, const std::string& err) {
    // The second closing line has no fixed text here. The search for its newline starts right
    // after the first closing line; sizeof counts the NUL, hence the 1 taken off. Waiting for it
    // keeps the parent from killing the child halfway through its output.
    const size_t closing = err.find(kClosing);
    return log.find(" End of dump\n") != std::string::npos && closing != std::string::npos &&
           err.find('\n', closing + sizeof kClosing - 1) != std::string::npos;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs act in a child inside a fresh temporary directory with standard error
// captured, until done(crash.log, stderr) holds or the deadline passes; then
// ends the child. A child that returns from act says so and exits.
Child RunChild(
    const std::function<void()>& act,
    const std::function<bool(const std::string&, const std::string&)>& done = DumpComplete) {
    Child child;
    char dir[] = "/tmp/dump_test.XXXXXX";
    // mkdtemp writes the final name into dir, which therefore has to be a writable array. A new
    // directory for each run matters because the dump appends to crash.log: a leftover log would
    // show up as a second record.
    if (mkdtemp(dir) == nullptr) {
        ADD_FAILURE() << "no temporary directory";
        return child;
    }
    const std::string logPath = std::string(dir) + "/crash.log";
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        rmdir(dir);
        return child;
    }
    // Pending stdio output would be copied into the child by the fork, and a flush there would
    // write it a second time.
    fflush(nullptr);
    // The child gets a copy of the heap with the blocks at the same addresses. Tests can thus
    // allocate and build expected texts here, while damage done by act stays in the child. The
    // forked thread is the child's main thread, so its thread id equals the child's process id.
    child.pid = fork();
    if (child.pid == 0) {
        close(fds[0]);
        // Standard error goes into the pipe and the record into crash.log, so the two can be
        // checked separately.
        dup2(fds[1], 2);
        close(fds[1]);
        // The relative name crash.log now leads into the temporary directory. _exit leaves without
        // running exit handlers or flushing buffers inherited from the test process.
        if (chdir(dir) != 0) _exit(2);
        crashfile = "crash.log";
        CrashHandler = nullptr;
        act();
        // This text makes asleep false, even if the parent looks before the process has ended.
        fprintf(stderr, "RETURNED\n");
        _exit(3);
    }
    // With the parent's copy of the write end closed, the pipe reaches its end when the child is
    // gone.
    close(fds[1]);
    // A faulted child sleeps with the pipe open. Without O_NONBLOCK, drain would hang in read as
    // soon as the pipe was empty.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto drain = [&] {
        char buffer[4096];
        // Stops at 0, the end of the pipe, and at -1, which is the result when nothing is waiting.
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            child.err.append(buffer, size_t(n));
    };
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    bool exited = false;
    // A failed fork leaves pid at -1. The test for a positive pid skips both this loop and the
    // kill below, where -1 would address every process the user may signal.
    while (child.pid > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Output wakes the poll at once. The 20 ms limit is needed because a change of crash.log
        // does not wake it.
        poll(&p, 1, 20);
        drain();
        child.log = ReadFile(logPath);
        // done sees the whole text gathered so far, so a line split between two reads is still
        // found.
        if (done(child.log, child.err)) {
            child.finished = true;
            break;
        }
        int status;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            // The child has been reaped here, so the kill and the wait further down are left out
            // for it. finished stays false and the run counts as a failure.
            exited = true;
            break;
        }
    }
    if (child.finished) {
        // Gives a child that wrongly carries on time to show it. The 150 ms also cover the 50 ms
        // that the second thread in TheHeapStaysLockedAfterADump sleeps before it touches the
        // heap.
        usleep(150 * 1000);
        drain();
        int status;
        // With WNOHANG, waitpid returns 0 while the child is still running. The text is checked
        // too, because a thread may have returned while the process lives on.
        child.asleep = waitpid(child.pid, &status, WNOHANG) == 0 &&
                       child.err.find("RETURNED") == std::string::npos;
    }
    if (child.pid > 0 && !exited) {
        // A thread that has written a dump sleeps in an endless loop, so the child has to be ended
        // from outside; the wait then reaps it.
        kill(child.pid, SIGKILL);
        int status;
        waitpid(child.pid, &status, 0);
    }
    // With the child gone nothing more can arrive, so this last read and the last look at the log
    // are final.
    drain();
    close(fds[0]);
    child.log = ReadFile(logPath);
    // The log goes first, since rmdir removes only an empty directory.
    unlink(logPath.c_str());
    rmdir(dir);
    // The failure is recorded without leaving the function, so the caller still gets what was
    // collected and can compare it.
    if (!child.finished)
        ADD_FAILURE() << "child did not finish in time; stderr:\n"
                      << child.err << "log:\n"
                      << child.log;
    return child;
}

// Checks one crash record: its head and tail lines, the reason, and the
// lines on standard error; returns the record's lines.
std::vector<std::string> ExpectRecord(const Child& child, SiteId site, const std::string& reason,
                                      const std::string& where = "") {
    // The process id stands in for the thread id, so act must fault on the child's main thread for
    // this to match.
    const std::string at = Printf("%x:%s", unsigned(child.pid), SiteText(site).c_str());
    EXPECT_TRUE(child.asleep) << where << ": the faulting thread returned or its process ended";
    // First and last occurrence are the same when there is one record. An empty log passes here
    // too and is caught by the line count below.
    EXPECT_EQ(child.log.find("********"), child.log.rfind("********"))
        << where << ": more than one record";
    EXPECT_NE(child.err.find("\nCrash dump at " + at + ", suspended\n"), std::string::npos)
        << where << ": stderr:\n"
        << child.err;
    const std::vector<std::string> lines = Lines(child.log);
    // The shortest record has 8 lines: a blank, the asterisks, the stamp line, the reason, the
    // block count, the list heading, a blank and the end line. Fewer would make the indexing below
    // run out of bounds.
    if (lines.size() < 8) {
        ADD_FAILURE() << where << ": short record:\n" << child.log;
        return lines;
    }
    // The pattern ends in a blank and the text joined to it begins with one, so two blanks are
    // wanted between the stamp and the words.
    const std::string stamp = R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\] )";
    EXPECT_EQ(lines[0], "") << where;
    EXPECT_EQ(lines[1], "********") << where;
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(stamp + " Crash dump, from Vexal 5\\.1\\.1\\.0 054\\.82 at " + at)))
        << where << ": " << lines[2] << "\nwanted the stamp, then ... at " << at;
    EXPECT_EQ(lines[3], "Reason: " + reason) << where;
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(\d+ blocks currently allocated)")))
        << where << ": " << lines[4];
    EXPECT_EQ(lines[lines.size() - 2], "") << where;
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(stamp + " End of dump")))
        << where << ": " << lines.back();
    // Callers go on from index 5, the heading of the block list; the blocks start at index 6.
    return lines;
}

// ---- Faults ----

constexpr SiteId kAllocSite = Here(tag::Test);
// Separate from kAllocSite, so that a report that mixes up the allocating and the faulting call
// fails the comparison.
constexpr SiteId kFaultSite = Here(tag::Test);

// One fault: prepared in the test process, acted in the child.
struct Fault {
    // Runs after the fork, so pointers it captures by value are still good in the child.
    std::function<void()> act;
    std::string reason; // the reason line wanted, after "Reason: "
};

// A block allocated by another thread, so that reports name that thread.
struct ForeignBlock {
    // Set before the thread starts. The thread fills in data and thread, which may be read once it
    // has been joined.
    uint32_t size;
    void* data;
    ThreadId thread;
};
ForeignBlock AllocateOnAnotherThread(uint32_t size) {
    // The new thread writes into this local variable, so the function must not return before the
    // join.
    ForeignBlock block{size, nullptr, 0};
    ThreadHandle t;
    n_CreateThread(
        &t, "alloc",
        [](void* arg) -> void* {
            // The lambda captures nothing, as it has to convert to a plain function pointer; the
            // block comes in through arg.
            auto* b = static_cast<ForeignBlock*>(arg);
            b->data = VxMalloc(b->size, kAllocSite);
            b->thread = n_GetThreadId();
            return nullptr;
        },
        &block, 0);
    n_JoinThread(t);
    return block;
}

// With zeros in the data, a pointer into the block cannot meet old bytes that pass for a header.
// In detailed listings such a block also has no text to show.
void* Zeroed(uint32_t size) {
    void* block = VxMalloc(size, kAllocSite);
    memset(block, 0, size);
    return block;
}

// make runs in the test process just before its child starts, so a row's blocks exist only from
// then on. The rows do not release them there, and later tests therefore find other live blocks in
// the heap.
struct FaultRow {
    int line;
    const char* name;
    Fault (*make)();
};

const FaultRow kFaults[] = {
    {__LINE__, "size above 256 MiB",
     [] {
         // 0x10000000 is 256 MiB; this is one byte more.
         return Fault{[] { VxMalloc(0x10000001, kFaultSite); }, "BIGALLOC 10000001"};
     }},
    {__LINE__, "count x size above 256 MiB, not wrapped",
     [] {
         // The product is 0x100010000. Cut to 32 bits it would be 0x10000, a size small enough to
         // be granted, so the check has to be made on the wide product.
         return Fault{[] { VxCalloc(0x10000, 0x10001, kFaultSite); }, "BIGALLOC 100010000"};
     }},
    {__LINE__, "release of null",
     [] {
         // Null is a fault for VxFree, unlike for the C library's free; callers that may hold null
         // have to test for it themselves.
         return Fault{[] { VxFree(nullptr, kFaultSite); }, "NULL_FREE (00000000)"};
     }},
    {__LINE__, "release of a pointer below a header's length",
     [] {
         // 0x3f is 63, one less than the 64 bytes of a header, so the header would have to start
         // below address 0.
         return Fault{[] { VxFree(reinterpret_cast<void*>(0x3f), kFaultSite); },
                      "NULL_FREE (0000003f)"};
     }},
    {__LINE__, "length of null",
     [] {
         return Fault{[] { VxBlockLength(nullptr, kFaultSite); }, "NULL_BLOCKLEN (00000000)"};
     }},
    {__LINE__, "release of a pointer into a block",
     [] {
         // The supposed header starts 48 bytes before the data and so mixes the tail of the real
         // header with 16 zero bytes.
         char* p = static_cast<char*>(Zeroed(64)) + 16;
         return Fault{[p] { VxFree(p, kFaultSite); }, Printf("INVALID_FREE (%08llx)", A(p))};
     }},
    {__LINE__, "release of an odd pointer into a header",
     [] {
         // Here the supposed header starts 71 bytes before the data, at an odd address.
         char* p = static_cast<char*>(Zeroed(64)) - 7;
         return Fault{[p] { VxFree(p, kFaultSite); }, Printf("INVALID_FREE (%08llx)", A(p))};
     }},
    {__LINE__, "length of a pointer into a block",
     [] {
         char* p = static_cast<char*>(Zeroed(64)) + 32;
         return Fault{[p] { VxBlockLength(p, kFaultSite); },
                      Printf("INVALID_BLOCKLEN (%08llx)", A(p))};
     }},
    {__LINE__, "release of a block made with line 0",
     [] {
         // Such a header breaks the chain for good: made so in the child only.
         void* p = VxMalloc(8, kAllocSite);
         return Fault{[p] {
                          // Nothing but the site is changed, yet the pointer is refused: the line
                          // number inside the site is part of what makes a header valid.
                          HeaderOf(p)->site = MakeSiteId(tag::Test, 0);
                          VxFree(p, kFaultSite);
                      },
                      Printf("INVALID_FREE (%08llx)", A(p))};
     }},
    {__LINE__, "release of a block made with line 10000",
     [] {
         // Such a header breaks the chain for good: made so in the child only.
         void* p = VxMalloc(8, kAllocSite);
         return Fault{[p] {
                          HeaderOf(p)->site = MakeSiteId(tag::Test, 10000);
                          VxFree(p, kFaultSite);
                      },
                      Printf("INVALID_FREE (%08llx)", A(p))};
     }},
    {__LINE__, "release of a pseudo block",
     [] {
         // Static, because the block is used after make has returned. 128 bytes are enough for 8
         // bytes of data and the 80 of overhead seen in the short-storage rows.
         alignas(16) static unsigned char storage[128];
         void* p = VxPseudoAlloc(8, storage, sizeof storage, kAllocSite);
         return Fault{[p] { VxFree(p, kFaultSite); }, Printf("INVALID_FREE (%08llx)", A(p))};
     }},
    {__LINE__, "second release",
     [] {
         // The report has to name the thread and site of the allocation, not of either release. A
         // block from another thread tells them apart, and it shows that a released block's header
         // still holds both.
         const ForeignBlock b = AllocateOnAnotherThread(24);
         return Fault{[b] {
                          VxFree(b.data, kFaultSite);
                          VxFree(b.data, kFaultSite);
                      },
                      Printf("DOUBLE_FREE (%08llx, from %x:%s)", A(b.data), b.thread,
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "second release when the cache list was not empty",
     [] {
         const ForeignBlock b = AllocateOnAnotherThread(24);
         // Has the size of the other block and is released first, so that block does not go into
         // an empty list.
         void* before = VxMalloc(24, kAllocSite);
         return Fault{[b, before] {
                          VxFree(before, kFaultSite);
                          VxFree(b.data, kFaultSite);
                          VxFree(b.data, kFaultSite);
                      },
                      Printf("DOUBLE_FREE (%08llx, from %x:%s)", A(b.data), b.thread,
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "length of a released block",
     [] {
         // An allocation of 0 bytes still has a header, so its release can be recognised like that
         // of a larger block.
         const ForeignBlock b = AllocateOnAnotherThread(0);
         return Fault{[b] {
                          VxFree(b.data, kFaultSite);
                          VxBlockLength(b.data, kFaultSite);
                      },
                      Printf("FREED_BLOCKLEN (%08llx, from %x:%s)", A(b.data), b.thread,
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "release of a block whose next is no header",
     [] {
         // The zeroed data is readable memory that holds no valid header, so following the link
         // does not crash and the check itself has to find the fault.
         void* a = Zeroed(64);
         void* b = VxMalloc(8, kAllocSite);
         return Fault{[a, b] {
                          // Releasing a block means relinking its neighbours. The fault has to be
                          // noticed before that, or the heap would write links into a block's
                          // data.
                          HeaderOf(b)->next = static_cast<BlockHeader*>(a);
                          VxFree(b, kFaultSite);
                      },
                      Printf("LOST_BLOCK (%08llx, from %s, id %llx)", A(b),
                             SiteText(kAllocSite).c_str(),
                             static_cast<unsigned long long>(HeaderOf(b)->id))};
     }},
    {__LINE__, "length of a block whose prev is no header",
     [] {
         void* b = VxMalloc(8, kAllocSite);
         return Fault{[b] {
                          // Address 8 cannot hold a header and reading there would crash, so the
                          // pointer has to be refused by its value. Unlike the release above, this
                          // report carries no id.
                          HeaderOf(b)->prev = reinterpret_cast<BlockHeader*>(8);
                          VxBlockLength(b, kFaultSite);
                      },
                      Printf("LOST_BLOCK (%08llx, from %s)", A(b), SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "one byte written in front of the data",
     [] {
         // The two left guards lie in the 8 bytes before the data and depend on the size. For 8
         // bytes, ab ^ 08 = a3 is the top byte of the first and cd ^ 08 = c5 the low byte of the
         // second. Clearing p[-1] hits the top byte of the second, as the machine stores low bytes
         // first, and gives 00cdcdc5.
         auto* p = static_cast<unsigned char*>(VxMalloc(8, kAllocSite));
         return Fault{[p] {
                          p[-1] = 0;
                          VxFree(p, kFaultSite);
                      },
                      Printf("LEFT_DAMAGE (%08llx, from %s) a3ababab--00cdcdc5", A(p),
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "left guards agreeing with each other, not with the size",
     [] {
         auto* p = static_cast<unsigned char*>(VxMalloc(8, kAllocSite));
         return Fault{[p] {
                          // Both guards still fit the old size of 8, so they must be compared with
                          // the size field as well. This has to come before the right side is
                          // looked at, since the size tells where the right guards are.
                          HeaderOf(p)->size = 0x4000;
                          VxBlockLength(p, kFaultSite);
                      },
                      Printf("LEFT_DAMAGE (%08llx, from %s) a3ababab--cdcdcdc5", A(p),
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "one byte written past 8 bytes",
     [] {
         auto* p = static_cast<unsigned char*>(VxMalloc(8, kAllocSite));
         return Fault{[p] {
                          // The right guards follow the data directly when the size is a multiple
                          // of 4. The low byte of the first turns from ab to 00.
                          p[8] = 0;
                          VxFree(p, kFaultSite);
                      },
                      Printf("RIGHT_DAMAGE (%08llx, from %s) fefeab00--ededcdcd", A(p),
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "the first left guard alone changed",
     [] {
         auto* p = static_cast<unsigned char*>(VxMalloc(8, kAllocSite));
         return Fault{[p] {
                          // The low byte of the first left guard; the second stays whole, so each
                          // guard has to be checked for itself.
                          p[-8] = 0;
                          VxFree(p, kFaultSite);
                      },
                      Printf("LEFT_DAMAGE (%08llx, from %s) a3abab00--cdcdcdc5", A(p),
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "the second right guard alone changed",
     [] {
         auto* p = static_cast<unsigned char*>(VxMalloc(8, kAllocSite));
         return Fault{[p] {
                          // 8 bytes of data and 4 of the first right guard put this at the low
                          // byte of the second.
                          p[12] = 0;
                          VxFree(p, kFaultSite);
                      },
                      Printf("RIGHT_DAMAGE (%08llx, from %s) fefeabab--ededcd00", A(p),
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "one byte written past the padding of 6 bytes",
     [] {
         auto* p = static_cast<unsigned char*>(VxMalloc(6, kAllocSite));
         return Fault{[p] {
                          // 6 bytes are padded to 8, so p[6] and p[7] are padding and the guard
                          // begins at p[8].
                          p[8] = 0x11;
                          VxBlockLength(p, kFaultSite);
                      },
                      Printf("RIGHT_DAMAGE (%08llx, from %s) fefeab11--ededcdcd", A(p),
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "one byte written into an empty block",
     [] {
         auto* p = static_cast<unsigned char*>(VxMalloc(0, kAllocSite));
         return Fault{[p] {
                          // With no data, the first right guard sits at the address the caller was
                          // given.
                          p[0] = 0;
                          VxFree(p, kFaultSite);
                      },
                      Printf("RIGHT_DAMAGE (%08llx, from %s) fefeab00--ededcdcd", A(p),
                             SiteText(kAllocSite).c_str())};
     }},
    {__LINE__, "a third block above 64 MiB",
     [] {
         constexpr SiteId first = Here(tag::Test);
         constexpr SiteId second = Here(tag::Test);
         // The child allocates nothing before its first large block, so that block gets this id
         // and the next one id + 1. Read it last, since an allocation made afterwards in the test
         // process would shift both.
         const uint64_t id = NextId();
         return Fault{[] {
                          // 0x4100000 is 65 MiB, above the limit of 64. Two such blocks are
                          // accepted; the third is refused and the report names the first two.
                          VxMalloc(0x4100000, first);
                          VxMalloc(0x4100000, second);
                          VxMalloc(0x4200000, kFaultSite);
                      },
                      Printf("RISKYALLOC 4200000, already 4100000@%s#%lld and 4100000@%s#%lld",
                             SiteText(first).c_str(), static_cast<long long>(id),
                             SiteText(second).c_str(), static_cast<long long>(id + 1))};
     }},
    {__LINE__, "no storage from the platform",
     [] {
         return Fault{[] {
                          // The first number in statm is the size of the address space in pages.
                          // The limit is set 64 MiB above it, so a request of 128 MiB cannot be
                          // met although it is below the 256 MiB cap. The limit applies to the
                          // child alone.
                          unsigned long pages = 0;
                          FILE* statm = fopen("/proc/self/statm", "r");
                          if (statm == nullptr || fscanf(statm, "%lu", &pages) != 1) _exit(4);
                          fclose(statm);
                          const rlim_t limit =
                              pages * uint64_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
                          const rlimit space{limit, limit};
                          setrlimit(RLIMIT_AS, &space);
                          // The reason shows 0x8000000 + 0x50: the 80 bytes of overhead are part
                          // of what is asked of the platform.
                          VxMalloc(0x8000000, kFaultSite);
                      },
                      "ALLOC_FAILED 8000050 bytes"};
     }},
    {__LINE__, "pseudo storage too short",
     [] {
         return Fault{[] {
                          alignas(16) unsigned char storage[128];
                          // 10 bytes are rounded up to 12, and with 80 bytes of overhead 92 are
                          // needed; 91 is one too few.
                          VxPseudoAlloc(10, storage, 91, kFaultSite);
                      },
                      "SHORT_PSEUDO_STORAGE (91 < 12 + 80)"};
     }},
    {__LINE__, "pseudo storage too short once aligned",
     [] {
         return Fault{[] {
                          alignas(16) unsigned char storage[128];
                          // Starting 4 bytes past a 16-byte boundary costs 12 bytes to the next
                          // one, so the overhead becomes 92. 12 + 92 = 104, and 103 is again one
                          // too few.
                          VxPseudoAlloc(10, storage + 4, 103, kFaultSite);
                      },
                      "SHORT_PSEUDO_STORAGE (103 < 12 + 92)"};
     }},
    {__LINE__, "one temporary block too many",
     [] {
         return Fault{[] {
                          // Runs 1025 times: 1024 blocks fill the table and the last call finds no
                          // room.
                          for (int i = 0; i <= 1024; ++i)
                              VxMallocTmp(1, kFaultSite);
                      },
                      "TMPALLOC_FULL (1024 blocks)"};
     }},
    {__LINE__, "a dump asked for",
     [] {
         return Fault{[] { CrashDump(kFaultSite, "asked for %d times", 3); }, "asked for 3 times"};
     }},
};

TEST(Faults, EachEndsInOneRecordAndAThreadThatNeverReturns) {
    for (const FaultRow& row : kFaults) {
        const std::string where = Printf("row at line %d (%s)", row.line, row.name);
        const Fault fault = row.make();
        const Child child = RunChild(fault.act);
        ExpectRecord(child, kFaultSite, fault.reason, where);
        // The record's text appears on standard error only as a fallback when the file cannot be
        // opened.
        EXPECT_EQ(child.err.find("Reason"), std::string::npos)
            << where << ": the record went to stderr";
    }
}

TEST(Faults, OrphansOfAThreadEndInADumpAtTheOldestOnesSite) {
    constexpr SiteId oldest = Here(tag::Test);
    // The check looks at blocks of the calling thread. The child's main thread has an id of its
    // own, so blocks left by earlier tests are not counted and the first one made here is the
    // oldest.
    const Child child = RunChild([] {
        VxMalloc(4, oldest);
        VxMalloc(4, kAllocSite);
        SafeMallocEndCheck(1);
    });
    ExpectRecord(child, oldest, "ORPHAN_BLOCKS");
}

// The heap stays locked: another thread that touches it waits for ever.
TEST(Faults, TheHeapStaysLockedAfterADump) {
    const Child child = RunChild([] {
        ThreadHandle t;
        n_CreateThread(
            &t, "late",
            [](void*) -> void* {
                // Leaves the main thread time to fault and take the lock for good before this
                // thread turns to the heap.
                n_Sleep(50);
                VxFree(VxMalloc(1, kAllocSite), kAllocSite);
                // Contains the word RunChild looks for, so getting this far makes asleep false.
                fprintf(stderr, "RETURNED from the other thread\n");
                return nullptr;
            },
            nullptr, 0);
        VxMalloc(0x10000001, kFaultSite);
    });
    ExpectRecord(child, kFaultSite, "BIGALLOC 10000001");
}

TEST(Faults, FatalErrorWritesMessageAndSiteAndNeverReturns) {
    const std::string want = "OpenSSL assert failed (" + SiteText(kFaultSite) + ")\n";
    // A fatal error writes no record, so the usual condition would not come true. Here the wait
    // ends when standard error equals the message exactly.
    const Child child =
        RunChild([] { VxFatalError("OpenSSL assert failed", kFaultSite); },
                 [&want](const std::string&, const std::string& err) { return err == want; });
    EXPECT_TRUE(child.asleep);
    EXPECT_EQ(child.err, want);
    EXPECT_EQ(child.log, "");
}

// ---- The crash record ----

// Block lines of an intact chain: newest first, with guard damage.
TEST(CrashRecord, ListsTheMostRecentBlocksWithTheirDamage) {
    constexpr SiteId site = Here(tag::Test);
    auto* text = static_cast<char*>(VxMalloc(6, site));
    memcpy(text, "hello", 6);
    auto* left = static_cast<unsigned char*>(VxMalloc(16, site));
    auto* right = static_cast<unsigned char*>(VxMalloc(8, site));
    // The three blocks are made in a row, so the later two have id + 1 and id + 2.
    const unsigned long long id = HeaderOf(text)->id;
    const Child child = RunChild([=] {
        // The third byte of the second left guard. For 16 bytes the guards are ab ^ 10 = bb at the
        // top of the first and cd ^ 10 = dd at the bottom of the second, so bbababab stays and
        // cdcdcddd becomes cd77cddd.
        left[-2] = 0x77;
        right[8] = 0;
        VxMalloc(0x10000001, kFaultSite);
    });
    const std::vector<std::string> lines = ExpectRecord(child, kFaultSite, "BIGALLOC 10000001");
    ASSERT_GE(lines.size(), 9u);
    // The blocks were made before the fork and carry the test's thread id, while the head of the
    // record carries the child's.
    const unsigned me = n_GetThreadId();
    const std::string s = SiteText(site);
    EXPECT_EQ(lines[5], "Most recent blocks, in reverse order:");
    EXPECT_EQ(lines[6], Printf("%x:%s - 8 bytes at %llx, id %llx  RIGHT_DAMAGE fefeab00--ededcdcd",
                               me, s.c_str(), A(right), id + 2));
    // Sizes are printed in hex, so 16 bytes read as 10.
    EXPECT_EQ(lines[7], Printf("%x:%s - 10 bytes at %llx, id %llx  LEFT_DAMAGE bbababab--cd77cddd",
                               me, s.c_str(), A(left), id + 1));
    EXPECT_EQ(lines[8], Printf("%x:%s - 6 bytes at %llx, id %llx", me, s.c_str(), A(text), id));
    VxFree(text, site);
    VxFree(left, site);
    VxFree(right, site);
}

// More than 1024 live blocks: exactly the 1024 most recent are listed.
TEST(CrashRecord, ListsAtMost1024Blocks) {
    const Child child = RunChild([] {
        // The size tells the blocks apart. The newest has 1100 = 0x44c bytes, and the 1024th
        // counted back from it has 1100 - 1023 = 77 = 0x4d.
        for (uint32_t size = 1; size <= 1100; ++size)
            VxMalloc(size, kAllocSite);
        VxMalloc(0x10000001, kFaultSite);
    });
    const std::vector<std::string> lines = ExpectRecord(child, kFaultSite, "BIGALLOC 10000001");
    ASSERT_GT(lines.size(), 8u);
    // Skips the five head lines and the list heading, and drops the blank and the end line.
    const std::vector<std::string> blocks(lines.begin() + 6, lines.end() - 2);
    ASSERT_EQ(blocks.size(), 1024u);
    EXPECT_NE(blocks.front().find(" - 44c bytes at "), std::string::npos) << blocks.front();
    EXPECT_NE(blocks.back().find(" - 4d bytes at "), std::string::npos) << blocks.back();
}

// A chain whose links form a cycle is listed from both ends, and the
// backward listing ends.
TEST(CrashRecord, ListsADestroyedChainFromBothEndsAndEnds) {
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < 10; ++i)
        blocks.push_back(VxMalloc(0x10 + i, kAllocSite));
    const Child child = RunChild([&blocks] {
        // Going forward, the walk accepts blocks 0 to 4 and stops at 5, whose prev no longer names
        // 4. Going backward from the tail, it circles through 7, 6 and 5 and does not reach the
        // head.
        HeaderOf(blocks[5])->prev = HeaderOf(blocks[7]); // b7 <- b5 <- b6 <- b7 ...
        VxMalloc(0x10000001, kFaultSite);
    });
    const std::vector<std::string> lines = ExpectRecord(child, kFaultSite, "BIGALLOC 10000001");
    ASSERT_GT(lines.size(), 10u);
    unsigned live = 0;
    // Earlier tests may have left live blocks, so the expected numbers are worked out from the
    // count in the record.
    sscanf(lines[4].c_str(), "%u", &live);
    unsigned accepted = 0;
    ASSERT_EQ(sscanf(lines[5].c_str(), "Block chain is destroyed after %u blocks:", &accepted), 1)
        << lines[5];
    EXPECT_EQ(accepted, live - 5) << "the walk should stop at the sixth block";
    EXPECT_NE(lines[5 + accepted].find(" - 0x14 bytes at "), std::string::npos)
        << lines[5 + accepted];
    EXPECT_EQ(lines[6 + accepted], "End of list (in reverse order):");
    // Blocks 9 down to 5, then 7 again, where the cycle closes.
    const char* backwards[] = {"0x19", "0x18", "0x17", "0x16", "0x15", "0x17"};
    for (size_t i = 0; i < std::size(backwards); ++i)
        EXPECT_NE(lines[7 + accepted + i].find(std::string(" - ") + backwards[i] + " bytes"),
                  std::string::npos)
            << lines[7 + accepted + i];
    // The cycle would go on for ever, so the listing ends at its bound: the number of live blocks,
    // but at most 1024.
    const unsigned bound = std::min(live, 1024u);
    EXPECT_EQ(lines[7 + accepted + bound],
              Printf("(%u blocks have been listed in reverse order)", bound));
    // The link was changed in the child's copy; the chain here is whole and the blocks can be
    // released.
    for (void* block : blocks)
        VxFree(block, kAllocSite);
}

TEST(CrashRecord, GoesToStandardErrorWhenTheFileCannotBeOpened) {
    const Child child = RunChild(
        [] {
            // fopen creates no directories, so it fails and the whole record goes to standard
            // error. No crash.log appears, which is why this test waits on standard error alone.
            crashfile = "no/such/directory/crash.log";
            VxMalloc(0x10000001, kFaultSite);
        },
        [](const std::string&, const std::string& err) {
            return err.find("End of dump\n") != std::string::npos &&
                   err.find("dump saved to file") != std::string::npos;
        });
    EXPECT_TRUE(child.asleep);
    EXPECT_NE(child.err.find("\nReason: BIGALLOC 10000001\n"), std::string::npos) << child.err;
}

TEST(CrashRecord, HandlerRunsAfterTheRecordIsWritten) {
    const Child child = RunChild([] {
        CrashHandler = [] {
            // Finding the end line here means the file was already written out when the handler
            // was called.
            const std::string log = ReadFile("crash.log");
            fprintf(stderr, "HANDLER saw %s\n",
                    log.find(" End of dump\n") != std::string::npos ? "the end" : "no end");
        };
        VxMalloc(0x10000001, kFaultSite);
    });
    // The closing line follows the handler's output directly, which fixes the order: record,
    // handler, closing lines.
    EXPECT_NE(child.err.find("HANDLER saw the end\n" + std::string(kClosing)), std::string::npos)
        << child.err;
}

// ---- Listings of live blocks ----

// Five blocks of sizes 1 to 5 made after a mark, listed by id ranges.
TEST(MemoryDump, ListsTheBlocksOfAnIdRange) {
    // The id the first block will get, so the block of size n has the id mark + n - 1.
    const uint64_t mark = NextId();
    std::vector<void*> blocks;
    for (uint32_t size = 1; size <= 5; ++size)
        blocks.push_back(Zeroed(size));
    const int64_t m = int64_t(mark);
    struct Row {
        int line;
        int64_t first, end;
        const char* sizes; // of the blocks listed, in order
    };
    // A negative end leaves out that many of the newest blocks, and a negative first takes that
    // many before the end: (-2, -1) skips 5 and takes 3 and 4. An end of 0 means no upper limit. A
    // first beyond the end gives an empty range, as in the row with m + 3 and m + 1.
    const Row rows[] = {
        {__LINE__, m, 0, "12345"},    {__LINE__, m + 1, m + 3, "23"}, {__LINE__, -2, 0, "45"},
        {__LINE__, m, -2, "123"},     {__LINE__, -2, -1, "34"},       {__LINE__, m + 5, 0, ""},
        {__LINE__, m + 3, m + 1, ""}, {__LINE__, -1, m + 1, "1"},     {__LINE__, m, -4, "1"},
    };
    for (const Row& row : rows) {
        const Listing listing = Dump(row.first, row.end, 1);
        // Five blocks were made since the mark, and listing them uses up no ids.
        EXPECT_EQ(listing.next, mark + 5);
        std::string sizes;
        const std::vector<std::string> lines = Lines(listing.text);
        for (size_t i = 1; i < lines.size(); ++i) {
            unsigned size = 0;
            // Skips the thread and site and reads the size. Sizes up to 5 fit in one digit, so
            // they can be joined into a string.
            sscanf(lines[i].c_str(), "  %*x:%*s - %x bytes", &size);
            sizes += char('0' + size);
        }
        EXPECT_EQ(sizes, row.sizes) << "row at line " << row.line << ": MemoryDump("
                                    << row.first - m << "+mark, " << row.end << ")\n"
                                    << listing.text;
        EXPECT_NE(lines.front().find(Printf(", %zu in range:", strlen(row.sizes))),
                  std::string::npos)
            << "row at line " << row.line << ": " << lines.front();
    }
    // (0, 0) lists every live block.
    const std::string all = Dump(0, 0, 1).text;
    // The search for " - " steps over the time stamp. Text in a listing holds no newlines, so the
    // number of lines is one head line plus one for each block.
    unsigned total = 0, inRange = 0;
    sscanf(all.c_str() + all.find(" - "), " - %u total blocks allocated, %u in range:", &total,
           &inRange);
    EXPECT_EQ(inRange, total);
    EXPECT_EQ(Lines(all).size(), total + 1);
    for (void* block : blocks)
        VxFree(block, kAllocSite);
}

// A detailed line shows short texts, with or without their NUL, and damage.
TEST(MemoryDump, DetailedLinesShowShortTextsAndDamage) {
    struct Row {
        int line;
        const char* data;
        uint32_t size;
        const char* shown; // after the address: text and damage
    };
    // Text is shown for sizes below 40 when the printable run has at least one byte and leaves at
    // most one over. "hello" with 7 bytes leaves two, the tab ends a run after 3 of 9 bytes, and
    // 39 and 40 stand on both sides of the size limit.
    const Row rows[] = {
        {__LINE__, "hello", 6, "\t\"hello\""},
        {__LINE__, "hello", 5, "\t\"hello\""},
        {__LINE__, "hello\0\0", 7, ""},
        {__LINE__, "", 0, ""},
        {__LINE__, "\x01hello", 7, ""},
        {__LINE__, "abcdefghijklmnopqrstuvwxyzabcdefghijklm", 39,
         "\t\"abcdefghijklmnopqrstuvwxyzabcdefghijklm\""},
        {__LINE__, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn", 40, ""},
        {__LINE__, "tab\there", 9, ""},
    };
    const unsigned me = n_GetThreadId();
    for (const Row& row : rows) {
        void* block = VxMalloc(row.size, kAllocSite);
        memcpy(block, row.data, row.size);
        const std::string want =
            Printf("  %x:%s - %x bytes at %llx%s\n", me, SiteText(kAllocSite).c_str(), row.size,
                   A(block), row.shown);
        // A first of -1 picks the newest block, so there are two lines however many other blocks
        // are live.
        const std::vector<std::string> lines = Lines(Dump(-1, 0, 1).text);
        ASSERT_EQ(lines.size(), 2u) << "row at line " << row.line;
        EXPECT_EQ(lines[1] + "\n", want) << "row at line " << row.line;
        VxFree(block, kAllocSite);
    }
    auto* damaged = static_cast<unsigned char*>(VxMalloc(8, kAllocSite));
    // The printable run is 3 of 8 bytes, which leaves 5, so no text is shown whatever the
    // remaining bytes hold.
    memcpy(damaged, "abc", 4);
    // Listing reports damage without treating it as a fault, so this can be done in the test
    // process itself.
    damaged[8] = 0;
    EXPECT_EQ(Lines(Dump(-1, 0, 1).text)[1],
              Printf("  %x:%s - 8 bytes at %llx\tRIGHT_DAMAGE fefeab00--ededcdcd", me,
                     SiteText(kAllocSite).c_str(), A(damaged)));
    // Puts the guard byte back. Otherwise the release would end in a crash dump and the test
    // process would hang.
    damaged[8] = 0xAB;
    VxFree(damaged, kAllocSite);
}

// One line per site at its first block, with the blocks before the range counted in the total.
TEST(MemoryDump, SummaryHasOneLinePerSite) {
    constexpr SiteId a = Here(tag::Test);
    constexpr SiteId b = Here(tag::Test);
    // Lies before the range, so it counts in the total for its site but not in the bytes or blocks
    // in range.
    std::vector<void*> blocks{VxMalloc(1, a)};
    const uint64_t mark = NextId();
    // Site a has 10 + 20 + 30 = 60 bytes in 3 blocks, 4 with the one before the range; site b has
    // 5 + 7 = 12 bytes in 2. The line for a comes first because its first block does.
    for (auto [size, site] : {std::pair{10u, a}, {5u, b}, {20u, a}, {7u, b}, {30u, a}})
        blocks.push_back(VxMalloc(size, site));
    const unsigned me = n_GetThreadId();
    const std::string want = Printf("  %x:%s - 60 bytes in 3 blocks (4 in total)\n"
                                    "  %x:%s - 12 bytes in 2 blocks (2 in total)\n",
                                    me, SiteText(a).c_str(), me, SiteText(b).c_str());
    // Both starts name the same five blocks, once by id and once by count.
    for (int64_t first : {int64_t(mark), int64_t(-5)}) {
        const std::string text = Dump(first, 0, 0).text;
        // Cuts off the head line, which holds the time stamp and the number of live blocks.
        EXPECT_EQ(text.substr(text.find('\n') + 1), want) << "first " << first;
    }
    for (void* block : blocks)
        VxFree(block, kAllocSite);
}

TEST(MemoryDump, ListsADestroyedChainFromBothEndsAndEnds) {
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < 10; ++i)
        blocks.push_back(VxMalloc(0x10 + i, kAllocSite));
    const Child child = RunChild(
        [&blocks] {
            HeaderOf(blocks[5])->prev = HeaderOf(blocks[7]);
            // A destroyed chain is not a fault here: the listing is written, the lock released and
            // the call returns.
            MemoryDump(stderr, 0, 0, 1);
            fprintf(stderr, "LISTED\n");
            // Keeps the child alive until the parent ends it, so RETURNED is not added to the
            // output.
            n_Sleep(100000);
        },
        [](const std::string&, const std::string& err) {
            return err.find("LISTED\n") != std::string::npos;
        });
    const std::vector<std::string> lines = Lines(child.err);
    ASSERT_GT(lines.size(), 3u) << child.err;
    unsigned accepted = 0, live = 0;
    ASSERT_EQ(
        sscanf(lines[0].c_str(), "Block chain is destroyed after %u/%u blocks:", &accepted, &live),
        2)
        << lines[0];
    EXPECT_EQ(accepted, live - 5);
    EXPECT_EQ(lines[accepted], Printf("%x:%s - 14 bytes at %llx", unsigned(n_GetThreadId()),
                                      SiteText(kAllocSite).c_str(), A(blocks[4])));
    EXPECT_EQ(lines[accepted + 1], "End of list (in reverse order):");
    EXPECT_EQ(lines[accepted + 2],
              Printf("%x:%s - 19 bytes", unsigned(n_GetThreadId()), SiteText(kAllocSite).c_str()));
    // This listing is bounded by the live blocks alone, without the 1024 of a crash dump, so the
    // cycle yields exactly live lines before the count.
    EXPECT_EQ(lines[accepted + 2 + live],
              Printf("(%u blocks have been listed in reverse order)", live));
    for (void* block : blocks)
        VxFree(block, kAllocSite);
}

} // namespace
