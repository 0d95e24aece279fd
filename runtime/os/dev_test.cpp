// dev_test.cpp -- tests of raw sector access on a file of a few sectors, with the printed messages.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/ostest.h"
#include "output/output.h"

namespace {

// Exercises opening, reading, writing and closing of devices against an ordinary temporary file,
// so no real disk is needed. Each test clears the captured console text before a call, then
// compares the result, the exact message and the bytes moved. Rows in a table share their handles,
// and in the write test the file contents too, so their order matters there.
constexpr size_t kSector = 512;
constexpr uint32_t kSectors = 3;

// At namespace scope because ConsoleOut is a plain function pointer, which cannot carry the
// fixture along. Capture appends, so this must be cleared before each checked call.
std::string printed;

int32_t Capture(const char* text) {
    printed += text;
    return 0;
}

// A device of three sectors filled with 'A', 'B' and 'C', and the console captured.
class Devices : public testing::Test {
protected:
    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string device = dir / "disk";
    int32_t (*savedSink)(const char*) = nullptr;

    void SetUp() override {
        std::string image;
        // One letter per sector makes a transfer at the wrong offset show up as the wrong letter.
        for (uint32_t i = 0; i < kSectors; ++i) image += std::string(kSector, char('A' + i));
        FILE* f = fopen(device.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fwrite(image.data(), 1, image.size(), f);
        fclose(f);
        savedSink = ConsoleOut;
        ConsoleOut = Capture;
        printed.clear();
    }
    void TearDown() override { ConsoleOut = savedSink; }

    // Reads the file afresh through its own stream, so the check does not depend on the device
    // functions. A file that cannot be opened gives empty text.
    std::string Image() const {
        std::string text;
        FILE* f = fopen(device.c_str(), "r");
        char chunk[kSector];
        for (size_t n; f != nullptr && (n = fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
        if (f != nullptr) fclose(f);
        return text;
    }
};

std::string Sectors(const char* letters) {
    std::string text;
    for (const char* p = letters; *p != 0; ++p) text += std::string(kSector, *p);
    return text;
}

TEST_F(Devices, ReadWholeSectorsOrReportWhy) {
    const uint32_t handle = osdevopen(device.c_str(), 0);
    ASSERT_NE(handle, 0u);
    struct Row {
        int line;
        uint64_t sector;
        uint32_t count;
        int result;
        std::string message;
        std::string data; // the buffer's start afterwards, on success
    };
    // Sector 2 with count 2 asks for 1024 bytes where 512 remain, so the short read fails. Sector
    // 2^55 + 1 times 512 is 2^64 + 512, which in 64 bits would wrap to byte 512, the start of
    // sector 1. Sector 2^63 appears negative because the message prints it as signed.
    const Row rows[] = {
        {__LINE__, 0, 1, 0, "", Sectors("A")},
        {__LINE__, 1, 2, 0, "", Sectors("BC")},
        {__LINE__, 0, 3, 0, "", Sectors("ABC")},
        {__LINE__, 1, 0, 0, "", ""},
        {__LINE__, 2, 2, -1, "osdev: invalid read sector 2 (512/1024)\n", ""},
        {__LINE__, 3, 1, -1, "osdev: invalid read sector 3 (0/512)\n", ""},
        // Past the largest file offset: refused, not wrapped round onto a low sector.
        {__LINE__, (uint64_t(1) << 55) + 1, 1, -1,
         "osdev: cannot move to sector 36028797018963969 (Invalid argument)\n", ""},
        {__LINE__, uint64_t(1) << 63, 1, -1,
         "osdev: cannot move to sector -9223372036854775808 (Invalid argument)\n", ""},
        // A byte count that would wrap round to 0 in 32 bits is no empty transfer.
        {__LINE__, 0, 8388608, -1, "osdev: cannot read sector 0 (Invalid argument)\n", ""},
    };
    for (const Row& row : rows) {
        printed.clear();
        // The 64 spare bytes keep a '#' behind even a full three-sector read, so the check for
        // overrun stays inside the buffer.
        std::vector<char> buffer(kSectors * kSector + 64, '#');
        EXPECT_EQ(osdevreadsects(handle, buffer.data(), row.sector, row.count), row.result)
            << "row " << row.line;
        EXPECT_EQ(printed, row.message) << "row " << row.line;
        if (row.result == 0) {
            EXPECT_TRUE(std::string(buffer.data(), row.data.size()) == row.data) << "row " << row.line;
            EXPECT_EQ(buffer[row.data.size()], '#') << "row " << row.line << ": read too much";
        }
    }
    EXPECT_EQ(osdevclose(handle), 0);
    EXPECT_EQ(osdevclose(handle), -1);
}

TEST_F(Devices, WriteWholeSectorsOrReportWhy) {
    const uint32_t writable = osdevopen(device.c_str(), 1);
    const uint32_t readOnly = osdevopen(device.c_str(), 0);
    ASSERT_NE(writable, 0u);
    ASSERT_NE(readOnly, 0u);
    struct Row {
        int line;
        bool writeHandle;
        uint64_t sector;
        const char* letters; // what is written
        int result;
        std::string message;
        const char* image;   // the device afterwards
    };
    // Each image builds on the rows before it: X replaces B, then YZ replaces C and adds a fourth
    // sector. The read-only handle can still seek, so its failure is reported by the write and not
    // by the move.
    const Row rows[] = {
        {__LINE__, true, 1, "X", 0, "", "AXC"},
        {__LINE__, true, 0, "", 0, "", "AXC"},
        {__LINE__, true, 2, "YZ", 0, "", "AXYZ"}, // a file grows; a disk would stop short
        {__LINE__, false, 0, "Q", -1, "osdev: cannot write sector 0 (Bad file descriptor)\n", "AXYZ"},
        {__LINE__, true, (uint64_t(1) << 55) + 1, "W", -1,
         "osdev: cannot move to sector 36028797018963969 (Invalid argument)\n", "AXYZ"},
    };
    for (const Row& row : rows) {
        printed.clear();
        const std::string data = Sectors(row.letters);
        const uint32_t count = uint32_t(data.size() / kSector);
        EXPECT_EQ(osdevwritesects(row.writeHandle ? writable : readOnly, data.data(), row.sector, count),
                  row.result)
            << "row " << row.line;
        EXPECT_EQ(printed, row.message) << "row " << row.line;
        // Compared after failed rows as well, since a refused write must leave the file unchanged.
        EXPECT_TRUE(Image() == Sectors(row.image)) << "row " << row.line;
    }
    EXPECT_EQ(osdevclose(writable), 0);
    EXPECT_EQ(osdevclose(readOnly), 0);
}

TEST_F(Devices, OpenFailureIsPrintedWithThePath) {
    const std::string missing = dir / "none";
    for (int write : {0, 1}) {
        printed.clear();
        EXPECT_EQ(osdevopen(missing.c_str(), write), 0u);
        EXPECT_EQ(printed, "osdev: error when accessing device " + missing +
                               " (No such file or directory)\n")
            << "write " << write;
    }
    printed.clear();
    // Opened for writing because a read-only open of a directory would succeed.
    EXPECT_EQ(osdevopen(dir.path.c_str(), 1), 0u);
    EXPECT_EQ(printed, "osdev: error when accessing device " + dir.path + " (Is a directory)\n");
}

} // namespace
