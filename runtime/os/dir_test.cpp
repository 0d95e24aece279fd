// dir_test.cpp -- tests of directories, tree removal, the lock pipe and the temporary directory.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "heap/heap.h"
#include "os/os.h"
#include "os/ostest.h"

namespace {

// Runs the directory, tree-removal, lock and temporary-directory operations against the real file
// system and checks the outcome with plain system calls, so an error in one operation cannot hide
// behind another. The fixture tests work inside a fresh TempDir. The umask, current directory and
// TEMP belong to the whole process, so the tests that change them put them back. Work that needs a
// second process or a changed root directory happens in children: InChild runs one function and
// hands its text back, while Holder keeps a process alive and takes commands over pipes.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool WriteFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    fwrite(text.data(), 1, text.size(), f);
    // Buffered text may reach the file only at the close, so the result of fclose is what reports
    // a failed flush.
    return fclose(f) == 0;
}

// The test framework builds a new fixture object for each test, so no test sees entries left by
// another.
class Dirs : public testing::Test {
protected:
    TempDir dir;
};

TEST_F(Dirs, MakeTestAndRemove) {
    // With the umask at 0 the mode seen below is exactly what osmkdir asked for. Under a umask of
    // 022 a request for 0777 would also show up as 0755.
    const mode_t mask = umask(0);
    EXPECT_EQ(osmkdir((dir / "d").c_str()), 0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((dir / "d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(osmkdir((dir / "d").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    // Creates e inside d, which shows that backslashes separate path parts and leaves d non-empty
    // for the refused removal further down.
    EXPECT_EQ(rt_osmkdir(0, (dir.path + "\\d\\e").c_str(), 0700), 0);

    ASSERT_TRUE(WriteFile(dir / "f", "x"));
    // A relative link target is resolved from the link's own directory, so "d" here means the d
    // just made.
    ASSERT_EQ(symlink("d", (dir / "dlink").c_str()), 0);
    ASSERT_EQ(symlink("f", (dir / "flink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    struct Row {
        int line;
        std::string path;
        int want;
    };
    // 1 is a directory, 0 is something else that exists, and -1 is a path that cannot be examined.
    // Links are followed, so a dangling link gives the same -1 as a missing name. Each row carries
    // its own line number for the failure message.
    const Row rows[] = {
        {__LINE__, dir / "d", 1},        {__LINE__, dir / "f", 0},       {__LINE__, dir / "dlink", 1},
        {__LINE__, dir / "flink", 0},    {__LINE__, dir / "dangling", -1}, {__LINE__, dir / "none", -1},
        {__LINE__, dir.path + "\\d", 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(osisdir(row.path.c_str()), row.want) << "row " << row.line << ": " << row.path;
    }
    // d still holds e, so the removal has to go from the inside out: e first, then d.
    EXPECT_EQ(osrmdir((dir / "d").c_str()), -1) << "not empty";
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(rt_osrmdir(0, (dir / "d/e").c_str()), 0);
    EXPECT_EQ(osrmdir((dir / "d").c_str()), 0);
    EXPECT_EQ(rt_osisdir(0, (dir / "d").c_str()), -1);
}

TEST_F(Dirs, ReadingListsEveryEntry) {
    DIR* empty = osopendir(dir.path.c_str());
    ASSERT_NE(empty, nullptr);
    // A multiset rather than a set, so that an entry returned twice makes the comparison fail. It
    // also sorts the names, since directory order is unspecified.
    std::multiset<std::string> seen;
    // Room for a name of 255 bytes, the usual Linux limit, even if each byte grew to three, plus
    // the final null: 766 bytes.
    char name[3 * 255 + 1];
    while (osreaddir(empty, name) == 0) seen.insert(name);
    EXPECT_EQ(seen, (std::multiset<std::string>{".", ".."}));
    EXPECT_EQ(osreaddir(empty, name), -1) << "stays at the end";
    EXPECT_EQ(osclosedir(empty), 0);

    ASSERT_TRUE(WriteFile(dir / "plain", ""));
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    DIR* two = rt_osopendir(0, dir.path.c_str());
    ASSERT_NE(two, nullptr);
    seen.clear();
    while (rt_osreaddir(0, two, name) == 0) seen.insert(name);
    EXPECT_EQ(seen, (std::multiset<std::string>{".", "..", "plain", "sub"}));
    EXPECT_EQ(rt_osclosedir(0, two), 0);

    EXPECT_EQ(osopendir((dir / "none").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(osopendir((dir / "plain").c_str()), nullptr);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(Dirs, CurrentDirectory) {
    // Saved with the plain system call so that the last line can go back without relying on
    // osgetcwd.
    char before[kNativePathMax];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(oschdir(dir.path.c_str()), 0);
    char* copy = osgetcwd(nullptr, 0);
    ASSERT_NE(copy, nullptr);
    // getcwd reports a path with links resolved, so this comparison needs a TempDir path that
    // contains no symbolic links.
    EXPECT_EQ(std::string(copy), dir.path);
    // With a null buffer osgetcwd allocates the result, and the caller gives it back through
    // VxFree.
    VxFree(copy, Here(tag::Test));
    char small[4];
    EXPECT_EQ(osgetcwd(small, sizeof small), nullptr);
    EXPECT_EQ(errno, ERANGE);
    char buffer[kNativePathMax];
    EXPECT_EQ(rt_osgetcwd(0, buffer, sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), dir.path);
    EXPECT_EQ(oschdir("missing"), -1);
    // Returns to the starting directory, so that later tests do not run from inside a temporary
    // directory that is gone.
    EXPECT_EQ(rt_oschdir(0, before), 0);
}

TEST_F(Dirs, FreeSpaceCountsReservedBlocks) {
    struct statfs st;
    ASSERT_EQ(statfs(dir.path.c_str(), &st), 0);
    // f_bfree includes the blocks kept for the superuser, which f_bavail would leave out. The cast
    // makes the multiplication 64 bits wide.
    const uint64_t expected = uint64_t(st.f_bfree) * st.f_bsize;
    uint64_t free = 1;
    EXPECT_EQ(osgetfreespc(dir.path.c_str(), &free), 0);
    // Others write to the volume meanwhile: allow 64 MiB of drift.
    const uint64_t drift = std::max(free, expected) - std::min(free, expected);
    // The limit is 64 * 1048576 = 67108864 bytes. The drift is the larger value minus the smaller
    // one, so the unsigned subtraction cannot wrap.
    EXPECT_LT(drift, uint64_t(64) << 20) << "got " << free << ", statfs says " << expected;
    EXPECT_GT(free, 0u);
    // Set to a nonzero value again, so the 0 expected below proves that the call stored it. A
    // missing path still returns 0 and is reported as no free space.
    free = 1;
    EXPECT_EQ(rt_osgetfreespc(0, (dir / "missing").c_str(), &free), 0);
    EXPECT_EQ(free, 0u);
}

TEST(TempDirName, FromTempOrTmp) {
    const char* saved = getenv("TEMP");
    // The text is copied because setenv and unsetenv may invalidate the pointer from getenv. The
    // optional keeps an unset variable apart from one set to an empty string.
    const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Row {
        int line;
        const char* temp; // null: unset
        bool buffer;
        uint32_t size;
        uint32_t result;
        std::string want; // the size bytes of the buffer afterwards ("" when untouched)
    };
    // The result is the length of the whole name, whatever fits: "/tmp" gives 4 even with size 3,
    // where the buffer holds "/t" and a null. Space left over is filled with nulls, so size 8
    // gives four characters and four nulls. An empty TEMP counts as set and gives 0, not the
    // "/tmp" default. The lengths passed to std::string keep the embedded nulls.
    const Row rows[] = {
        {__LINE__, nullptr, true, 3, 4, std::string("/t\0", 3)},
        {__LINE__, nullptr, true, 8, 4, std::string("/tmp\0\0\0\0", 8)},
        {__LINE__, nullptr, true, 5, 4, std::string("/tmp\0", 5)},
        {__LINE__, nullptr, true, 1, 4, std::string("\0", 1)},
        {__LINE__, nullptr, true, 0, 4, ""},
        {__LINE__, nullptr, false, 100, 4, ""},
        {__LINE__, "/var/x", true, 9, 6, std::string("/var/x\0\0\0", 9)},
        {__LINE__, "", true, 3, 0, std::string("\0\0\0", 3)},
    };
    for (const Row& row : rows) {
        if (row.temp != nullptr) {
            setenv("TEMP", row.temp, 1);
        } else {
            unsetenv("TEMP");
        }
        // Four extra '#' bytes behind the stated size act as guards, and the '#' fill inside it
        // shows whether the buffer was touched.
        std::string buffer(row.size + 4, '#');
        const uint32_t result = osgettempdir(row.buffer ? buffer.data() : nullptr, row.size);
        EXPECT_EQ(result, row.result) << "row " << row.line;
        // An empty want stands for an untouched buffer, so it becomes size '#' characters. For
        // size 0 that is again the empty string.
        const std::string want = row.want.empty() ? std::string(row.size, '#') : row.want;
        EXPECT_EQ(buffer.substr(0, row.size), row.buffer ? want : std::string(row.size, '#'))
            << "row " << row.line << ": " << Hex(buffer);
        EXPECT_EQ(buffer.substr(row.size), "####") << "row " << row.line << ": written past size";
    }
    if (restore) {
        setenv("TEMP", restore->c_str(), 1);
    } else {
        unsetenv("TEMP");
    }
}

// A tree of nested directories, files, a FIFO and links pointing out of it.
TEST_F(Dirs, DeltreeRemovesTheTreeButNeverFollowsLinks) {
    const std::string tree = dir / "tree";
    // This directory and the victim file lie beside the tree, so they must outlive a removal that
    // stays inside it.
    const std::string outside = dir / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(outside + "/keep", "k"));
    ASSERT_TRUE(WriteFile(dir / "victim", "v"));
    // Parents come before their children because mkdir makes one level at a time; the empty string
    // makes the tree itself.
    for (const char* d : {"", "/a", "/a/b", "/a/b/c", "/empty", "/x"}) {
        ASSERT_EQ(mkdir((tree + d).c_str(), 0700), 0) << d;
    }
    // The last two are single file names containing backslashes. Read as separators, the first
    // would lead through the directory x and up to dir/victim, and the second would name the
    // directory a/b.
    for (const char* f : {"/f", "/a/f", "/a/b/f", "/a/b/c/f", "/x\\..\\..\\victim", "/a\\b"}) {
        ASSERT_TRUE(WriteFile(tree + f, "data")) << f;
    }
    // Opening a FIFO can block until another process opens the other end, so the removal has to
    // unlink it without opening it.
    ASSERT_EQ(mkfifo((tree + "/a/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/a/b/to-outside").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep").c_str(), (tree + "/to-keep").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (tree + "/dangling").c_str()), 0);
    // Unlinking needs write permission on the directory, not on the file, so a file with mode 0
    // must still go.
    ASSERT_EQ(chmod((tree + "/a/b/c/f").c_str(), 0), 0);

    // Trailing blanks, packed tabs and backslashes go before the removal.
    EXPECT_EQ(osdeltree((tree + " \x0C\x09\\\\ ").c_str()), 0) << osstrerror(nullptr);
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(outside + "/keep")) << "the directory a link pointed at survives";
    EXPECT_TRUE(Exists(dir / "victim")) << "a name with backslashes is not a path";
    EXPECT_EQ(osdeltree(tree.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(rt_osdeltree(0, (dir / "victim").c_str()), -1) << "a file is no tree";
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_TRUE(Exists(dir / "victim"));
}

// A child path that does not fit the path buffer stops the removal there;
// nothing else is touched and nothing is written past the buffer.
TEST_F(Dirs, DeltreeRefusesChildPathsThatDoNotFit) {
    std::string path = dir / "deep";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    const std::string name(200, 'n');
    // Each round adds 201 bytes. The loop stops when a slash and one more name would leave no room
    // for the final null, so path itself still fits but its child does not.
    while (path.size() + 1 + name.size() < kNativePathMax) {
        path += "/" + name;
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    // fopen gets this path directly, so the system's own path limit must be larger than the length
    // reached here.
    ASSERT_TRUE(WriteFile(path + "/" + name, "x"));
    EXPECT_EQ(osdeltree((dir / "deep").c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(Exists(path)) << "the failure stops the removal";
}

// The refused paths name the root directory. They are tried in a child whose
// root is a scratch directory holding a canary file, so a removal that got
// through would only empty that directory, and the canary would tell.
TEST_F(Dirs, DeltreeRefusesTheRootHoweverSpelt) {
    const std::string jail = dir / "jail";
    ASSERT_EQ(mkdir(jail.c_str(), 0700), 0);
    // Gives the "/sub/.." row a real directory to climb out of, and serves as a second thing that
    // must survive.
    ASSERT_EQ(mkdir((jail + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(jail + "/canary", "c"));
    struct Row {
        int line;
        const char* path;
    };
    static const Row rows[] = {
        {__LINE__, ""},     {__LINE__, "/"},      {__LINE__, "\\"},    {__LINE__, "/ "},
        {__LINE__, " "},    {__LINE__, "\\ \\"},  {__LINE__, "/\\"},   {__LINE__, "//"},
        {__LINE__, "/."},   {__LINE__, "/./"},    {__LINE__, "/sub/.."}, {__LINE__, "\\\\\\"},
        {__LINE__, "/\x0C\x09\x0C\x0B"}, // packed tab and vertical tab
    };
    // chroot cannot simply be undone, so it happens in a child. Assertions made there would not
    // reach this process, so failures travel back as text, one line per bad row.
    const ChildReport report = InChild([&]() -> std::string {
        // Without root rights, a new user namespace gives the process the capability that chroot
        // needs. Where the system refuses that, the test is skipped.
        if (geteuid() != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "skip";
        // chroot leaves the current directory where it was, so the chdir is needed to bring
        // relative paths inside the jail too.
        if (chroot(jail.c_str()) != 0 || chdir("/") != 0) return "skip";
        std::string failures;
        for (const Row& row : rows) {
            errno = 0;
            const int result = osdeltree(row.path);
            if (result != -1 || access("/canary", F_OK) != 0 || access("/sub", F_OK) != 0) {
                failures += "row " + std::to_string(row.line) + " " + Hex(row.path) + ": result " +
                            std::to_string(result) + "\n";
            }
        }
        return failures;
    });
    if (report.text == "skip") GTEST_SKIP() << "cannot change the root directory here";
    EXPECT_EQ(report.text, "");
    EXPECT_TRUE(Exists(jail + "/canary"));
}

// ---- The single-instance lock, across real processes ----

// A helper process holding the lock pipe of one directory, driven by commands.
class Holder {
public:
    // The child stays in the command loop and leaves through _exit, so it never returns into the
    // test and runs none of the parent's destructors. It must close its copy of the commands write
    // end, or its read would not see the end of the pipe when the parent closes its own.
    explicit Holder(const std::string& directory) {
        if (pipe(commands_) != 0 || pipe(answers_) != 0) return;
        pid_ = fork();
        if (pid_ != 0) {
            close(commands_[0]);
            close(answers_[1]);
            return;
        }
        close(commands_[1]);
        close(answers_[0]);
        char command = 0;
        while (read(commands_[0], &command, 1) == 1) {
            int result = 99;
            if (command == 'g') result = osgetlock(directory.c_str());
            if (command == 'r') result = osreleaselock(directory.c_str());
            const char answer = char(result);
            if (write(answers_[1], &answer, 1) != 1) break;
        }
        _exit(0); // the command pipe closed: end without releasing
    }
    ~Holder() { End(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Sends one command ('g' take, 'r' release); returns the operation's result.
    int Do(char command) {
        char answer = 0;
        // The read blocks until the helper has answered, so the operation is complete when this
        // returns. 99 stands for a helper that cannot be reached.
        if (write(commands_[1], &command, 1) != 1 || read(answers_[0], &answer, 1) != 1) return 99;
        return answer;
    }
    // Ends the process (without releasing) and waits for it.
    void End() {
        if (pid_ <= 0) return;
        // Closing the command pipe is what ends the helper's loop, so it must come before the
        // wait.
        close(commands_[1]);
        close(answers_[0]);
        waitpid(pid_, nullptr, 0);
        // Makes a second End, such as the one from the destructor, do nothing.
        pid_ = -1;
    }

private:
    int commands_[2] = {-1, -1};
    int answers_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// osgetlock in a process of its own that ends at once.
int LockInOtherProcess(const std::string& directory) {
    const ChildReport r = InChild([&] { return std::to_string(osgetlock(directory.c_str())); });
    return r.text.empty() ? 99 : std::stoi(r.text);
}

TEST_F(Dirs, LockIsHeldAcrossProcessesUntilReleasedOrEnded) {
    struct stat st;
    {
        Holder first(dir.path);
        EXPECT_EQ(first.Do('g'), 0);
        ASSERT_EQ(stat((dir / "pcheck").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // -2 means that the lock is taken. The call is repeated to show that a refused attempt
        // leaves the holder's byte in the pipe.
        EXPECT_EQ(LockInOtherProcess(dir.path), -2);
        EXPECT_EQ(LockInOtherProcess(dir.path), -2) << "still held";
        EXPECT_EQ(first.Do('g'), -2) << "the holder's own second call sees its byte too";
        EXPECT_EQ(first.Do('r'), 0);
        // This process is forked while first is alive and inherits the write end of its command
        // pipe. It therefore has to end before first, or first would see no end of file and End
        // would wait forever.
        Holder second(dir.path);
        EXPECT_EQ(second.Do('g'), 0) << "free after release";
        EXPECT_EQ(first.Do('g'), -2);
        // Ends without releasing. A FIFO keeps its bytes as long as some process has it open, and
        // first still does.
        second.End();
        EXPECT_EQ(first.Do('g'), -2) << "the pipe stays open in the first process";
        first.End();
    }
    EXPECT_EQ(LockInOtherProcess(dir.path), 0) << "free once every process that had it open ended";
    EXPECT_EQ(LockInOtherProcess(dir.path), 0);
    EXPECT_EQ(osgetlock((dir / "missing").c_str()), -1);
    EXPECT_EQ(osreleaselock((dir / "missing").c_str()), 0);
}

// The lock descriptor is close-on-exec: a command started afterwards does not
// keep the pipe, so the lock ends with the processes that took it.
TEST_F(Dirs, LockDoesNotOutliveItsProcessInAChild) {
    const ChildReport r = InChild([&] {
        const int taken = osgetlock(dir.path.c_str());
        // A long-lived grandchild that would keep the pipe if it inherited it.
        // Its end of "started" closes at the exec, which the child waits for.
        int started[2];
        // Close-on-exec makes the exec itself close the grandchild's write end, which turns end of
        // file into the signal that sleep is starting.
        if (pipe2(started, O_CLOEXEC) != 0) return std::string("no pipe");
        if (fork() == 0) {
            // Sends the output away so that the sleeping process does not keep the test's own
            // output streams open.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl("/bin/sh", "sh", "-c", "exec sleep 2", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The child's own write end must go first, or the read loop below would never reach end of
        // file.
        close(started[1]);
        char byte;
        while (read(started[0], &byte, 1) > 0) {
        }
        return std::to_string(taken);
    });
    EXPECT_EQ(r.text, "0");
    // This has to run while the two-second sleep is still going; afterwards an inherited pipe
    // would be closed anyway.
    EXPECT_EQ(LockInOtherProcess(dir.path), 0) << "the sleeping grandchild must not hold the lock";
}

} // namespace
