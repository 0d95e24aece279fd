// archivepack_test.cpp -- tests of the archive packer's layout and generated source.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "i18ntools.h"

namespace {

// Assembles a cell low byte first, so the result does not depend on the host's byte order or on
// alignment. The caller keeps at + 3 inside the vector, as operator[] checks nothing.
uint32_t Cell(const std::vector<uint8_t>& a, size_t at) {
    return uint32_t(a[at]) | uint32_t(a[at + 1]) << 8 | uint32_t(a[at + 2]) << 16 |
           uint32_t(a[at + 3]) << 24;
}

// The sizes pick the padding cases: 13 bytes need 3 more to reach a multiple of 8, 0 bytes take no
// room, 16 bytes need no padding. The times differ so that mixed-up cells would show.
std::vector<ArchiveFile> Sample() {
    std::vector<ArchiveFile> files(3);
    files[0] = {"de.i18n", std::vector<uint8_t>(13, 0xA1), 1000};
    files[1] = {"empty", {}, 2000};
    files[2] = {"README.txt", std::vector<uint8_t>(16, 0xB2), 3000};
    return files;
}

// Directory, then size cells, time cells, names and data, each area at the
// next multiple of 8, every file's bytes at a multiple of 8.
TEST(PackArchive, LaysOutTheFormat) {
    const std::vector<ArchiveFile> files = Sample();
    const std::vector<uint8_t> a = PackArchive(files);
    const size_t n = files.size();
    ASSERT_EQ(a.size() % 8, 0u);
    EXPECT_EQ(Cell(a, 0), 16u);
    EXPECT_EQ(Cell(a, 4), n);
    EXPECT_EQ(Cell(a, 8) | Cell(a, 12), 0u);
    const size_t end = 16 + 20 * n;
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(a[end + k], 0) << "end entry byte " << k;

    // For the three sample files the end entry runs from 76 to 96, so the size cells lie at 96,
    // the time cells at 112 and the names at 128.
    size_t sizes = (end + 20 + 7) / 8 * 8;
    size_t times = (sizes + 4 * (n + 1) + 7) / 8 * 8;
    size_t names = (times + 4 * (n + 1) + 7) / 8 * 8;
    EXPECT_EQ(Cell(a, sizes + 4 * n), 0u);
    EXPECT_EQ(Cell(a, times + 4 * n), 0u);
    size_t namesEnd = names;
    for (const ArchiveFile& f : files)
        namesEnd += f.name.size() + 1;
    // data is a lower bound, not the wanted offset: the sample's names end at 153, while the first
    // file starts at 160.
    size_t name = names, data = namesEnd;
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(files[i].name);
        const size_t e = 16 + 20 * i;
        EXPECT_EQ(Cell(a, e), 0xFFFFFFFFu);
        EXPECT_EQ(Cell(a, e + 4), name);
        EXPECT_EQ(Cell(a, e + 12), sizes + 4 * i);
        EXPECT_EQ(Cell(a, e + 16), times + 4 * i);
        EXPECT_STREQ(reinterpret_cast<const char*>(&a[name]), files[i].name.c_str());
        name += files[i].name.size() + 1;
        // The entry holds the offset of the size cell, so a second read fetches the size itself.
        EXPECT_EQ(Cell(a, Cell(a, e + 12)), files[i].data.size());
        EXPECT_EQ(Cell(a, Cell(a, e + 16)), files[i].time);
        const size_t at = Cell(a, e + 8);
        EXPECT_EQ(at % 8, 0u);
        EXPECT_GE(at, data) << "data overlapping the names or the file before";
        // Must end the test on failure, since the iterator range below would otherwise run past
        // the vector.
        ASSERT_LE(at + files[i].data.size(), a.size());
        EXPECT_EQ(
            std::vector<uint8_t>(a.begin() + long(at), a.begin() + long(at + files[i].data.size())),
            files[i].data);
        data = at + files[i].data.size();
    }
}

// The generated source holds the archive byte for byte and its length.
TEST(ArchiveSource, HoldsTheBytes) {
    const std::vector<uint8_t> a = PackArchive(Sample());
    const std::string src = ArchiveSource(a, "test");
    EXPECT_EQ(src.rfind("// builtin_archive.cpp -- test\n", 0), 0u);
    EXPECT_NE(src.find("alignas(8) uint8_t linkedfiles[" + std::to_string(a.size()) + "] = {"),
              std::string::npos);
    EXPECT_NE(src.find("const uint32_t linkedfiles_size = " + std::to_string(a.size()) + ";"),
              std::string::npos);
    size_t open = src.find("] = {") + 5;
    std::string list = src.substr(open, src.find("};", open) - open);
    for (char& c : list)
        if (c == ',') c = ' ';
    std::istringstream in(list);
    std::vector<uint8_t> back;
    // Extracted as unsigned, because reading into a uint8_t would take single characters instead
    // of numbers.
    for (unsigned byte; in >> byte;)
        back.push_back(uint8_t(byte));
    EXPECT_EQ(back, a);
}

} // namespace
