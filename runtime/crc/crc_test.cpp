// crc_test.cpp -- tests of the CRC-32 tables, checksums, hashes and the
// pseudo-random generator, against zlib and a bit-by-bit reference, on every
// path this processor can run.
#include "crc/crc.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "output/output.h"
#include "time/time.h"

namespace {

// The non-reflected register after the bytes, one bit at a time.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t(p[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc << 1) ^ ((crc & 0x80000000u) ? 0x04C11DB7 : 0);
    }
    return crc;
}

uint32_t Crc(uint32_t start, const std::string& s) {
    return CRC32(start, s.data(), s.size());
}

TEST(Crc, TablesRecomputed) {
    const z_crc_t* zlibTable = get_crc_table();
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t byte = uint8_t(i);
        EXPECT_EQ(CRCTable[i], BitwiseCrc(0, &byte, 1)) << i;
        EXPECT_EQ(CRCTableRev[i], zlibTable[i]) << i;
    }
}

TEST(Crc, CheckValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(CRC32r(digits.data(), 9), 0xCBF43926u);
    EXPECT_EQ(CRC32r(nullptr, 0), 0u);
    EXPECT_EQ(Crc(0xFFFFFFFF, digits), 0x0376E6E7u); // CRC-32/MPEG-2
    EXPECT_EQ(~Crc(0xFFFFFFFF, digits), 0xFC891918u); // CRC-32/BZIP2
    EXPECT_EQ(Crc(0, digits), 0x89A1897Fu);
    EXPECT_EQ(CRC32(0x12345678, nullptr, 0), 0x12345678u);
    EXPECT_EQ(Crc(0xFFFFFFFF, "ABC"), 0x18E654AAu);
}

// Every path this processor can run, forced in turn, over one random buffer
// at every length from 0 to 4096 and every start alignment from 0 to 63.
class CrcPaths : public testing::TestWithParam<CrcPath> {
protected:
    void TearDown() override { CrcUsePath(CrcBestPath()); }
};

TEST_P(CrcPaths, AgreeWithZlibAndTheBitwiseReference) {
    if (!CrcPathSupported(GetParam())) GTEST_SKIP() << "this processor cannot run the path";
    ASSERT_EQ(CrcUsePath(GetParam()), 0);
    constexpr size_t kMax = 4096, kAlignments = 64;
    std::mt19937 rng(20090629);
    std::vector<uint8_t> data(kMax);
    for (uint8_t& b : data) b = uint8_t(rng());
    // The references for every prefix, in one pass each.
    std::vector<uint32_t> reflected(kMax + 1), plain(kMax + 1);
    reflected[0] = 0;
    plain[0] = 0xFFFFFFFF;
    for (size_t n = 0; n < kMax; ++n) {
        reflected[n + 1] = uint32_t(crc32(reflected[n], &data[n], 1));
        plain[n + 1] = BitwiseCrc(plain[n], &data[n], 1);
    }
    alignas(64) static uint8_t buffer[kMax + kAlignments];
    for (size_t align = 0; align < kAlignments; ++align) {
        std::memcpy(buffer + align, data.data(), kMax);
        for (size_t n = 0; n <= kMax; ++n) {
            ASSERT_EQ(CRC32r(buffer + align, n), reflected[n]) << "length " << n << ", alignment " << align;
            ASSERT_EQ(CRC32(0xFFFFFFFF, buffer + align, n), plain[n])
                << "length " << n << ", alignment " << align;
        }
    }
    // Start values other than all ones reach the folded paths too.
    for (uint32_t start : {0u, 1u, 0x80000000u, 0x12345678u, 0xDEADBEEFu})
        for (size_t n : {15, 16, 63, 64, 255, 256, 257, 1000, 4096})
            EXPECT_EQ(CRC32(start, data.data(), n), BitwiseCrc(start, data.data(), n))
                << "start " << start << ", length " << n;
}

std::string PathName(const testing::TestParamInfo<CrcPath>& info) {
    constexpr const char* names[] = {"Table", "Pclmul", "Vpclmul"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, CrcPaths, testing::Values(CrcPath::kTable, CrcPath::kPclmul, CrcPath::kVpclmul),
                         PathName);

TEST(Crc, CaseBlindHashes) {
    EXPECT_EQ(CRC32i(0xFFFFFFFF, "abc", 3), 0x18E654AAu);
    // Latin-1 letters beyond ASCII fold too; other bytes stay as they are.
    const uint8_t lower[] = {0xE9, 0xFF, 0xF7, '1', 'z'}, upper[] = {0xC9, 0xFF, 0xF7, '1', 'Z'};
    EXPECT_EQ(CRC32i(7, lower, 5), CRC32(7, upper, 5));
    EXPECT_EQ(CRC32i(7, nullptr, 0), 7u);

    const uint8_t wide[] = {0x00, 0x41, 0x00, 0x42};
    for (uint32_t start : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
        EXPECT_EQ(CRC32Uni(start, "AB", 2), CRC32(start, wide, 4)) << start;
        EXPECT_EQ(CRC32Uni(start, "ab", 2), CRC32(start, wide, 4)) << start;
    }
    EXPECT_EQ(CRC32Uni(9, "AB", 0), 9u);
    // Characters beyond Latin-1 go in as their two bytes, upper case.
    char packed[16];
    char* end = UniPack(UniPack(packed, 0x0434), 0x0101); // Cyrillic de, a with macron
    const uint8_t upperWide[] = {0x04, 0x14, 0x01, 0x00};
    EXPECT_EQ(CRC32Uni(1, packed, size_t(end - packed)), CRC32(1, upperWide, 4));
    // A character cut by the end of the bytes is the character 0, read no further.
    const uint8_t cutWide[] = {0x04, 0x14, 0x00, 0x00};
    EXPECT_EQ(CRC32Uni(1, packed, size_t(end - packed) - 1), CRC32(1, cutWide, 4));
}

TEST(Crc, Weak32) {
    EXPECT_EQ(Weak32(0xFFFFFFFF, "abcd", 4), 0x6263649Bu);
    // The last three bytes, and the top of the register before the last byte.
    const std::string text = "the quick brown fox";
    const uint32_t before = Crc(0x1234, text.substr(0, text.size() - 1));
    EXPECT_EQ(Weak32(0x1234, text.data(), text.size()), uint32_t('f' << 24 | 'o' << 16 | 'x' << 8 | before >> 24));
    EXPECT_EQ(Weak32(0xFFFFFFFF, "a", 1), uint32_t('a' << 8 | 0xFF));
    EXPECT_EQ(Weak32(0xFFFFFFFF, nullptr, 0), 0u);
}

// ---- Generator ----

const uint32_t startState = rndnum; // the state the program starts with

// The start value from which the n bytes leave the register 0: the
// non-reflected update runs backwards, since the low bytes of the table's
// entries all differ.
uint32_t StartGivingZero(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    while (n-- > 0) {
        uint32_t index = 0;
        while ((CRCTable[index] & 0xFF) != (crc & 0xFF)) ++index;
        crc = ((crc ^ CRCTable[index]) >> 8) | ((index ^ p[n]) << 24);
    }
    return crc;
}

uint64_t fakeMs;
void FakeClock(timeval* now) {
    now->tv_sec = time_t(fakeMs / 1000);
    now->tv_usec = suseconds_t(fakeMs % 1000 * 1000);
}

TEST(Random, SequenceSeedsAndAdds) {
    EXPECT_NE(startState, 0u);
    EXPECT_EQ(Randomize32(0), 1u);
    EXPECT_EQ(rndnum, 1u);
    EXPECT_EQ(Rand32(), 0x04C11DB6u);
    EXPECT_EQ(Rand32(), 0x490D678Cu);
    EXPECT_EQ(Rand32(), 0xF200AA65u);
    EXPECT_EQ(Randomize32(0xFFFFFFFE), 0xFFFFFFFFu);

    const uint32_t state = rndnum;
    EXPECT_EQ(AddRandom32(5), 5);
    EXPECT_EQ(rndnum, state + 5);
    EXPECT_EQ(AddRandom32(-5), -5);
    EXPECT_EQ(rndnum, state);

    // Seeding from the clock: the milliseconds, least significant byte first.
    fakeMs = 1246278896789;
    const uint8_t bytes[8] = {0x95, 0xCC, 0x02, 0x2C, 0x22, 0x01, 0, 0};
    SetWallClock(FakeClock);
    Randomize32(41);
    EXPECT_EQ(Randomize32(0xFFFFFFFF), CRC32(42, bytes, 8));
    EXPECT_EQ(rndnum, CRC32(42, bytes, 8));
    // A seeding that gives 0 returns 0 and restores the start state.
    rndnum = StartGivingZero(bytes, 8);
    EXPECT_EQ(Randomize32(0xFFFFFFFF), 0u);
    EXPECT_EQ(rndnum, startState);
    SetWallClock(nullptr);
}

// Threads drawing and adding at once share the state without a data race
// (the thread sanitizer build checks it); the state never becomes 0.
TEST(Random, SharedAcrossThreads) {
    Randomize32(1234);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 20000; ++i) {
                Rand32();
                if (i % 100 == 0) AddRandom32(t);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_NE(rndnum, 0u);
}

} // namespace
