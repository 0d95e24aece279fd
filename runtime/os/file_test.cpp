// file_test.cpp -- tests of the file operations and the error text, on real files in a temporary directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "os/os.h"
#include "os/ostest.h"

namespace {

// Checks the file operations by using them on real files and reading the outcome back with stdio
// and stat, which do not depend on the code under test. A handle from osopen is the descriptor
// plus one, with 0 for failure, and it goes through the read, write, seek and length calls until
// osclose ends it. Table rows carry their source line, so a failure inside a loop names the row.
// The last test repeats the main calls through the rt_ twins, which take an extra leading context
// argument.
constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC; // 0x241
// Has no O_TRUNC and allows both directions, so one handle can write, seek back and read.
constexpr int kReadWrite = O_RDWR | O_CREAT;

class Files : public testing::Test {
protected:
    TempDir dir;

    // Writes text into a new file name in the directory; returns its path.
    std::string MakeFile(const std::string& name, const std::string& text) {
        // The path is returned even when the file could not be made; the assertions of the calling
        // test then show the failure.
        const std::string path = dir / name;
        FILE* f = fopen(path.c_str(), "w");
        if (f != nullptr) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return path;
    }
    static std::string Contents(const std::string& path) {
        std::string text;
        FILE* f = fopen(path.c_str(), "r");
        // A marker instead of an empty string, so that a missing file is not mistaken for an empty
        // one.
        if (f == nullptr) return "<missing>";
        char chunk[256];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
        fclose(f);
        return text;
    }
};

TEST_F(Files, OpenFailsWithZeroAndTheErrorTextNamesTheCause) {
    struct Row {
        int line;
        std::string path;
        int flags;
        int error;
    };
    // A directory cannot be opened for writing, hence EISDIR. The last path is longer than the
    // kNativePathMax buffer that osopen converts into.
    const Row rows[] = {
        {__LINE__, dir / "missing", O_RDONLY, ENOENT},
        {__LINE__, dir / "no/such/dir", kCreate, ENOENT},
        {__LINE__, dir.path, O_WRONLY, EISDIR},
        {__LINE__, dir.path + std::string(kNativePathMax, 'x'), kCreate, ENAMETOOLONG},
    };
    for (const Row& row : rows) {
        // Cleared so that an error left by the previous row cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(osopen(row.path.c_str(), row.flags, 0), 0u) << "row " << row.line;
        EXPECT_EQ(errno, row.error) << "row " << row.line;
        // Copied at once, because the shared buffer is overwritten by the next call with a null
        // argument.
        const std::string shared = osstrerror(nullptr);
        char own[kErrTextMax];
        EXPECT_EQ(osstrerror(own), own) << "row " << row.line;
        EXPECT_EQ(shared, strerror(row.error)) << "row " << row.line << ": no line end, same text";
        EXPECT_EQ(std::string(own), shared) << "row " << row.line;
        EXPECT_EQ(errno, row.error) << "row " << row.line << ": osstrerror keeps errno";
    }
}

TEST_F(Files, CreateWriteSeekReadRoundTrip) {
    // With the umask at 0 the file shows the exact mode osopen passed on, so the 0777 below would
    // be visible if it were used.
    const mode_t mask = umask(0);
    const std::string path = dir / "data";
    const uint32_t out = osopen(path.c_str(), kCreate, 0777);
    umask(mask);
    ASSERT_NE(out, 0u) << osstrerror(nullptr);
    EXPECT_EQ(oswrite(out, "0123456789", 10), 10);
    // Offset 2 skips the two dots, so "abc" lands behind the ten digits and the file is 13 bytes
    // long.
    EXPECT_EQ(osextwrite(out, "..abc", 2, 3), 3);
    EXPECT_EQ(osclose(out), 0);
    EXPECT_EQ(Contents(path), "0123456789abc");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "created 0644 whatever the mode argument";

    const uint32_t in = osopen(path.c_str(), O_RDONLY, 0);
    ASSERT_NE(in, 0u);
    char buffer[32] = {};
    // 13 bytes less 3 is position 10. The read that follows asks for 32 bytes and gets the 3 that
    // are left.
    EXPECT_EQ(oslseek(in, -3, SEEK_END), 10);
    EXPECT_EQ(osread(in, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(osread(in, buffer, sizeof buffer), 0) << "end of file";
    EXPECT_EQ(oslseek(in, 2, SEEK_SET), 2);
    EXPECT_EQ(oslseek(in, 1, SEEK_CUR), 3);
    // Offsets may be negative: buffer + 8 - 4 is buffer + 4. The position is 3 after the two
    // seeks, so the bytes read are "34".
    EXPECT_EQ(osextread(in, buffer + 8, -4, 2), 2) << "reads into base + offset";
    EXPECT_EQ(std::string(buffer + 4, 2), "34");
    EXPECT_EQ(osclose(in), 0);
    // The descriptor is already closed and nothing has been opened since, so its number is still
    // unused and the call fails with EBADF.
    EXPECT_EQ(osclose(in), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(Files, LengthZeroTouchesNothing) {
    const std::string path = MakeFile("f", "abc");
    const uint32_t h = osopen(path.c_str(), O_RDWR, 0);
    ASSERT_NE(h, 0u);
    // A position other than 0 makes it visible if one of the empty transfers moves it.
    ASSERT_EQ(oslseek(h, 1, SEEK_SET), 1);
    // Not an error number the system uses. Handle 0 and null buffers would make a real system call
    // fail and replace it.
    errno = 4321;
    EXPECT_EQ(osread(0, nullptr, 0), 0);
    EXPECT_EQ(oswrite(0, nullptr, 0), 0);
    EXPECT_EQ(osextread(0, nullptr, 5, 0), 0);
    EXPECT_EQ(osextwrite(0, nullptr, 5, 0), 0);
    EXPECT_EQ(osread(h, nullptr, 0), 0);
    EXPECT_EQ(oswrite(h, nullptr, 0), 0);
    EXPECT_EQ(errno, 4321) << "no system call was made";
    EXPECT_EQ(oslseek(h, 0, SEEK_CUR), 1);
    EXPECT_EQ(osclose(h), 0);
    EXPECT_EQ(Contents(path), "abc");
    EXPECT_EQ(osread(0, nullptr, 1), -1) << "handle 0 is no file";
}

TEST_F(Files, FcntlSetsTheLengthWithSixOnly) {
    const std::string path = MakeFile("f", "abcdef");
    const uint32_t h = osopen(path.c_str(), O_RDWR, 0);
    ASSERT_NE(h, 0u);
    struct Row {
        int line;
        int command;
        int64_t length;
        int result;
        uint64_t size; // of the file afterwards
    };
    // The rows run in order on one file, so each size builds on the row before. 5 << 30 is
    // 5368709120, which cut to 32 bits would be 1 GiB. The extension leaves a hole where the file
    // system supports it, so little disk space is used. A length of -1 is refused by the truncate
    // call and the file keeps its 3 bytes.
    const Row rows[] = {
        {__LINE__, 6, int64_t(5) << 30, 0, uint64_t(5) << 30}, // past 4 GiB: 64-bit all the way
        {__LINE__, 6, 3, 0, 3},
        {__LINE__, 2, 100, 0, 3},
        {__LINE__, 5, 100, -1, 3},
        {__LINE__, 7, 100, -1, 3},
        {__LINE__, 6, -1, -1, 3},
    };
    for (const Row& row : rows) {
        int64_t length = row.length;
        errno = 0;
        EXPECT_EQ(osfcntl(h, row.command, &length), row.result) << "row " << row.line;
        // Command 6 is left out because its failing row sets errno through the truncate call.
        if (row.command != 6) {
            EXPECT_EQ(errno, 0) << "row " << row.line << ": errno untouched";
        }
        OsStat record;
        ASSERT_EQ(osstat(path.c_str(), &record), 0);
        EXPECT_EQ(record.size, row.size) << "row " << row.line;
    }
    EXPECT_EQ(osfcntl(h, 6, nullptr), -1);
    EXPECT_EQ(oslseek(h, 0, SEEK_END), 3);
    EXPECT_EQ(osclose(h), 0);
    // The first three bytes survive both the extension and the cut.
    EXPECT_EQ(Contents(path), "abc");
}

TEST_F(Files, StatFillsTheRecord) {
    const std::string file = MakeFile("f", "12345");
    const time_t before = time(nullptr);
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0700), 0);
    ASSERT_EQ(symlink("d", (dir / "link").c_str()), 0);
    struct Row {
        int line;
        std::string path;
        int result;
        uint8_t kind;
        uint64_t size;
        std::string native; // the path as the system spells it
    };
    // The last row goes through a regular file as if it were a directory, which cannot be examined
    // any more than a missing name can.
    const Row rows[] = {
        {__LINE__, file, 0, 2, 5, file},
        {__LINE__, dir / "d", 0, 4, 0, dir / "d"},
        {__LINE__, dir / "link", 0, 4, 0, dir / "link"}, // links are followed
        {__LINE__, dir.path + "\\f", 0, 2, 5, file},
        {__LINE__, dir / "missing", -1, 0, 0, ""},
        {__LINE__, dir / "f/below", -1, 0, 0, ""},
    };
    for (const Row& row : rows) {
        OsStat record;
        // The pattern serves both outcomes: after a failure it must still be there, and after a
        // success it would show up in a field that osstat forgot to fill.
        memset(&record, 0xAA, sizeof record);
        const int result = osstat(row.path.c_str(), &record);
        EXPECT_EQ(result, row.result) << "row " << row.line;
        // Without a record the call is an existence test and must give the same result.
        EXPECT_EQ(osstat(row.path.c_str(), nullptr), row.result) << "row " << row.line;
        if (result != 0) {
            EXPECT_EQ(record.kind, 0xAA) << "row " << row.line << ": record untouched";
            continue;
        }
        struct stat st;
        // Plain stat takes a backslash as an ordinary character, so the reference values come from
        // the native spelling of the path.
        ASSERT_EQ(stat(row.native.c_str(), &st), 0);
        // The fields are joined with OR, so a single stray bit in one of them makes the result
        // nonzero.
        EXPECT_EQ(record.reserved[0] | record.reserved[1] | record.reserved[2] | record.zero |
                      record.reserved2,
                  0u)
            << "row " << row.line;
        EXPECT_EQ(record.kind, row.kind) << "row " << row.line;
        EXPECT_EQ(record.one, 1) << "row " << row.line;
        EXPECT_EQ(record.size, row.size) << "row " << row.line;
        EXPECT_EQ(record.mode, st.st_mode) << "row " << row.line;
        EXPECT_EQ(S_ISDIR(record.mode), row.kind == 4) << "row " << row.line;
        EXPECT_EQ(record.mtime, uint32_t(st.st_mtime)) << "row " << row.line;
        EXPECT_EQ(record.ctime, uint32_t(st.st_ctime)) << "row " << row.line;
        // The file was made before the clock was read and the directory shortly after, so five
        // seconds of slack cover both.
        EXPECT_LE(record.mtime, uint32_t(before) + 5) << "row " << row.line;
    }
}

TEST_F(Files, RenameUnlinkAndUtime) {
    const std::string from = MakeFile("a", "x");
    const std::string to = dir.path + "\\b"; // a backslash is a separator
    EXPECT_EQ(osrename(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(Contents(dir / "b"), "x");
    // The first rename took the source away, so repeating it fails with ENOENT.
    EXPECT_EQ(osrename(from.c_str(), to.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    // osutime takes a native path and does not convert it, so the slash form is used here rather
    // than the backslash in to.
    EXPECT_EQ(osutime((dir / "b").c_str(), 1000000000u), 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_GE(st.st_atime, time(nullptr) - 5) << "access time set to now";
    EXPECT_EQ(osutime((dir / "missing").c_str(), 5), 0) << "0 whether or not it worked";

    ASSERT_EQ(symlink(to.c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(osunlink((dir / "link").c_str()), 0);
    EXPECT_EQ(Contents(dir / "b"), "x") << "a link goes, not its target";
    EXPECT_EQ(osunlink(to.c_str()), 0);
    EXPECT_EQ(osunlink(to.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, SyncsReachTheDeviceOrSayWhyNot) {
    const std::string file = MakeFile("f", "x");
    const uint32_t handle = osopen(file.c_str(), O_RDWR, 0);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(osfsync(handle), 0);
    EXPECT_EQ(osclose(handle), 0);
    // Handle 0 stands for descriptor -1, which the system rejects as EBADF.
    EXPECT_EQ(osfsync(0), -1);
    EXPECT_EQ(errno, EBADF);

    struct Row {
        int line;
        std::string path;
        int want;
        int error;
    };
    // ossyncdir opens its path as a directory only, so a regular file gives ENOTDIR instead of
    // being flushed.
    const Row rows[] = {
        {__LINE__, dir.path, 0, 0},
        {__LINE__, dir.path + "\\", 0, 0}, // a backslash is a separator
        {__LINE__, dir / "missing", -1, ENOENT},
        {__LINE__, file, -1, ENOTDIR},
    };
    for (const Row& row : rows) {
        errno = 0;
        EXPECT_EQ(ossyncdir(row.path.c_str()), row.want) << "row " << row.line;
        if (row.want != 0) {
            EXPECT_EQ(errno, row.error) << "row " << row.line;
        }
    }
}

TEST(FileNames, CompareBytewiseAndCaseCounts) {
    struct Row {
        int line;
        const char* a;
        const char* b;
        int want;
    };
    // Bytes compare as unsigned: 0xE9 is 233 and beats 'z' at 122, and 0x80 beats 0x7F. As signed
    // values both would be negative and the order would flip. A shorter name sorts first because
    // its final null is the smallest byte.
    const Row rows[] = {
        {__LINE__, "abc", "abd", -1}, {__LINE__, "abc", "ab", 1},   {__LINE__, "a", "A", 1},
        {__LINE__, "abc", "abc", 0},  {__LINE__, "", "", 0},        {__LINE__, "", "a", -1},
        {__LINE__, "\xE9", "z", 1},   {__LINE__, "a\x80", "a\x7F", 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(osfilenamecmp(row.a, row.b), row.want)
            << "row " << row.line << ": " << Hex(row.a) << " against " << Hex(row.b);
    }
    EXPECT_EQ(osispseudodir("/proc"), 0);
}

// Each twin must reach its operation with the arguments in order.
TEST_F(Files, TwinsIgnoreTheirContext) {
    const std::string path = dir / "t";
    const uint32_t h = rt_osopen(7, path.c_str(), kReadWrite, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(rt_oswrite(7, h, "hello", 5), 5);
    // Writes only the "!", which makes the file "hello!".
    EXPECT_EQ(rt_osextwrite(7, h, "--!", 2, 1), 1);
    EXPECT_EQ(rt_oslseek(7, h, 1, SEEK_SET), 1);
    char buffer[8] = {};
    EXPECT_EQ(rt_osread(7, h, buffer, 2), 2);
    // Continues at position 3 and stores "lo!" behind the "el" already read. The zeroed rest of
    // the buffer ends the string for the comparison.
    EXPECT_EQ(rt_osextread(7, h, buffer, 2, 3), 3);
    EXPECT_STREQ(buffer, "ello!");
    int64_t length = 2;
    EXPECT_EQ(rt_osfcntl(7, h, 6, &length), 0);
    EXPECT_EQ(rt_osclose(7, h), 0);
    OsStat record{};
    EXPECT_EQ(rt_osstat(7, path.c_str(), &record), 0);
    EXPECT_EQ(record.size, 2u);
    EXPECT_EQ(rt_osutime(7, path.c_str(), 12345), 0);
    EXPECT_EQ(rt_osrename(7, path.c_str(), (dir / "u").c_str()), 0);
    EXPECT_EQ(rt_osunlink(7, (dir / "u").c_str()), 0);
    // Fails on purpose to set ENOENT for the message check below, so no other call may come
    // between the two.
    EXPECT_EQ(rt_osunlink(7, (dir / "u").c_str()), -1);
    EXPECT_STREQ(rt_osstrerror(7, nullptr), strerror(ENOENT));
}

} // namespace
