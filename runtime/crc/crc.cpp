// crc.cpp -- CRC-32 over 0x04C11DB7: the tables, generated from the
// polynomial at compile time, the table paths, the choice of path, the
// case-blind hashes and the CRC-stepped pseudo-random generator.
#include "crc/crc.h"

#include <cstring>

#include "crc/crcint.h"
#include "output/output.h"
#include "text/text.h"
#include "time/time.h"

// ---- Tables ----

namespace {

constexpr uint32_t kCrcPolyRev = 0xEDB88320; // the polynomial bit-reversed

// Each entry is its byte alone in the top 8 bits, divided for eight steps. For i = 1, r starts as
// 0x01000000, seven shifts bring the bit to 0x80000000, and the eighth shifts it out and leaves
// the polynomial, 0x04C11DB7.
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r << 1) ^ ((r & 0x80000000u) ? kCrcPoly : 0);
        table[i] = r;
    }
    return table;
}

// The mirror image of MakeTable: the byte sits in the low bits and leaves to the right. For i =
// 0x80, seven shifts give 1 and the eighth leaves 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeTableRev() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? kCrcPolyRev : 0);
        table[i] = r;
    }
    return table;
}

constexpr SliceTables MakeSlices(const std::array<uint32_t, 256>& table, bool reflected) {
    SliceTables slices{};
    slices[0] = table;
    // Slice k is slice k - 1 pushed through one more zero byte, so k must be the outer loop: each
    // slice reads the finished one before it.
    for (size_t k = 1; k < 16; ++k)
        for (size_t b = 0; b < 256; ++b) {
            const uint32_t r = slices[k - 1][b];
            slices[k][b] = reflected ? (r >> 8) ^ table[r & 0xFF] : (r << 8) ^ table[r >> 24];
        }
    return slices;
}

} // namespace

// The extern declarations in the headers give these constants external linkage; without them
// constexpr would keep each one private to this file.
constexpr std::array<uint32_t, 256> CRCTable = MakeTable();
constexpr std::array<uint32_t, 256> CRCTableRev = MakeTableRev();
constexpr SliceTables crcSlices = MakeSlices(CRCTable, false);
constexpr SliceTables crcSlicesRev = MakeSlices(CRCTableRev, true);
static_assert(CRCTable[1] == 0x04C11DB7 && CRCTableRev[1] == 0x77073096);

// ---- Table paths: 16 bytes at a time through the slice tables ----

namespace {

// Assembling the word from single bytes works at any alignment and on either byte order.
uint32_t LoadLE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t LoadBE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The byte at offset i of a 16-byte block passes 15 - i zero bytes after it.
// w holds bytes 4j..4j+3 with offset 4j in its lowest bits (reflected) or in
// its highest (non-reflected).
template <bool Reflected> uint32_t SliceWord(const SliceTables& s, uint32_t w, int j) {
    // For j = 0 the four bytes use tables 15 to 12, for j = 3 tables 3 to 0; the block's last byte
    // has nothing after it and uses table 0.
    const int first = 15 - 4 * j;
    if (Reflected)
        return s[first][w & 0xFF] ^ s[first - 1][w >> 8 & 0xFF] ^ s[first - 2][w >> 16 & 0xFF] ^
               s[first - 3][w >> 24];
    return s[first][w >> 24] ^ s[first - 1][w >> 16 & 0xFF] ^ s[first - 2][w >> 8 & 0xFF] ^
           s[first - 3][w & 0xFF];
}

template <bool Reflected> uint32_t TablePath(uint32_t crc, const uint8_t* p, size_t n) {
    const SliceTables& s = Reflected ? crcSlicesRev : crcSlices;
    for (; n >= 16; n -= 16, p += 16) {
        uint32_t w[4];
        for (int j = 0; j < 4; ++j) w[j] = Reflected ? LoadLE(p + 4 * j) : LoadBE(p + 4 * j);
        // The register overlaps just the first four bytes of the block, so adding it here carries
        // it through all 16, and the other three words need no knowledge of it.
        w[0] ^= crc;
        crc = SliceWord<Reflected>(s, w[0], 0) ^ SliceWord<Reflected>(s, w[1], 1) ^
              SliceWord<Reflected>(s, w[2], 2) ^ SliceWord<Reflected>(s, w[3], 3);
    }
    // Takes the last 0 to 15 bytes one by one, which is the whole input when it is shorter than a
    // block.
    for (; n > 0; --n, ++p)
        crc = Reflected ? (crc >> 8) ^ CRCTableRev[(crc ^ *p) & 0xFF]
                        : (crc << 8) ^ CRCTable[(crc >> 24) ^ *p];
    return crc;
}

} // namespace

// The folded paths also end in this function and its twin, for their last block and the bytes
// after it, so a change here reaches every path.
uint32_t CrcTable(uint32_t crc, const uint8_t* p, size_t n) {
    return TablePath<false>(crc, p, n);
}
uint32_t CrcTableRev(uint32_t crc, const uint8_t* p, size_t n) {
    return TablePath<true>(crc, p, n);
}

// ---- Choice of path ----

namespace {

struct CrcPair {
    uint32_t (*normal)(uint32_t, const uint8_t*, size_t);
    uint32_t (*reflected)(uint32_t, const uint8_t*, size_t);
};

// Indexed by the value of CrcPath, so the rows must keep the order of its enumerators.
constexpr CrcPair kPaths[] = {
    {CrcTable, CrcTableRev},
#if defined(__x86_64__) || defined(__i386__)
    {CrcPclmul, CrcPclmulRev},
    {CrcVpclmul, CrcVpclmulRev},
#endif
};

std::atomic<const CrcPair*> chosenPath{nullptr};

const CrcPair& Path() {
    const CrcPair* path = chosenPath.load(std::memory_order_relaxed);
    // Threads that meet here at the first call work out the same answer, and the rows are
    // compile-time constants, so relaxed order is enough.
    if (path == nullptr) {
        path = &kPaths[int(CrcBestPath())];
        chosenPath.store(path, std::memory_order_relaxed);
    }
    return *path;
}

} // namespace

bool CrcPathSupported(CrcPath path) {
    switch (path) {
    case CrcPath::kTable: return true;
#if defined(__x86_64__) || defined(__i386__)
    case CrcPath::kPclmul: return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case CrcPath::kVpclmul:
        // The 512-bit path hands inputs under 256 bytes to the 128-bit code, so it needs those
        // features as well.
        return CrcPathSupported(CrcPath::kPclmul) && __builtin_cpu_supports("vpclmulqdq") &&
               __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
#endif
    default: return false;
    }
}

CrcPath CrcBestPath() {
    // Widest first: a processor that can run the 512-bit path also passes the test for the 128-bit
    // one.
    for (CrcPath path : {CrcPath::kVpclmul, CrcPath::kPclmul})
        if (CrcPathSupported(path)) return path;
    return CrcPath::kTable;
}

int CrcUsePath(CrcPath path) {
    // Tested before kPaths is indexed, because on other processors the table has just its first
    // row.
    if (!CrcPathSupported(path)) return -1;
    chosenPath.store(&kPaths[int(path)], std::memory_order_relaxed);
    return 0;
}

// ---- Checksums and hashes ----

uint32_t CRC32(uint32_t crc, const void* data, size_t n) {
    return Path().normal(crc, static_cast<const uint8_t*>(data), n);
}

uint32_t CRC32r(const void* data, size_t n) {
    // The start value and the final inversion are fixed here, so a result cannot be passed back in
    // to continue a checksum. For n = 0 the inversion of all ones gives 0.
    return ~Path().reflected(0xFFFFFFFF, static_cast<const uint8_t*>(data), n);
}

namespace {

uint32_t CrcByte(uint32_t crc, uint8_t b) {
    return (crc << 8) ^ CRCTable[(crc >> 24) ^ b];
}

} // namespace

uint32_t CRC32i(uint32_t crc, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) crc = CrcByte(crc, iso_upper[p[i]]);
    return crc;
}

// A character cut by the end of the n bytes decodes as 0, from a zero-padded
// copy, so nothing past them is read; a NUL byte is the character 0.
uint32_t CRC32Uni(uint32_t crc, const char* text, size_t n) {
    const char* p = text;
    const char* const end = text + n;
    while (p < end) {
        char cut[4] = {};
        const char* from = p;
        if (end - p < 3) {
            std::memcpy(cut, p, size_t(end - p));
            from = cut;
        }
        uint16_t c;
        const size_t used = size_t(UniUnpack(from, &c) - from);
        // Moving on by at least one byte keeps the loop finite when the decoder consumes nothing.
        p += used == 0 ? 1 : used;
        c = UniUpper(c);
        // Two bytes go in even for a Latin-1 character: 'a' feeds 0x00, 0x41, so the hash differs
        // from CRC32i of the same letters.
        crc = CrcByte(CrcByte(crc, uint8_t(c >> 8)), uint8_t(c));
    }
    return crc;
}

uint32_t Weak32(uint32_t crc, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t w = 0;
    for (size_t i = 0; i < n; ++i) {
        // The mask drops the oldest data byte and the old register byte. After "abc", w is
        // 0x616263 and a register byte; 'd' makes it 0x00626364, then 0x626364 with the new
        // register byte below. The register is read before the next line updates it.
        w = (((w & 0x00FFFF00) + p[i]) << 8) + (crc >> 24);
        crc = CrcByte(crc, p[i]);
    }
    return w;
}

// ---- Pseudo-random generator ----

namespace {

constexpr uint32_t kRandomStart = 0x2F6B5A91; // any nonzero value

// state x x^32 modulo the polynomial: the register after four zero bytes.
uint32_t Step(uint32_t state) {
    // Zero maps to zero and the step is invertible, so a nonzero state stays nonzero. State 1
    // moves up to 0x01000000 in three steps, and the fourth gives 0x04C11DB7.
    for (int i = 0; i < 4; ++i) state = CrcByte(state, 0);
    return state;
}

} // namespace

std::atomic<uint32_t> rndnum{kRandomStart};

uint32_t Randomize32(uint32_t seed) {
    // The one seed for which seed + 1 would wrap to 0 is the one that selects the clock.
    if (seed != 0xFFFFFFFF) {
        rndnum.store(seed + 1, std::memory_order_relaxed);
        return seed + 1;
    }
    const uint64_t now = GetTimer();
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(now >> (8 * i));
    uint32_t state = rndnum.load(std::memory_order_relaxed);
    // The clock is mixed into the current state, so the result depends on earlier draws and
    // additions too.
    for (uint8_t b : bytes) state = CrcByte(state, b);
    // A state of 0 would make Rand32 return 0xFFFFFFFF at every call.
    rndnum.store(state != 0 ? state : kRandomStart, std::memory_order_relaxed);
    return state;
}

int32_t AddRandom32(int32_t value) {
    // The conversion wraps a negative value: -5 adds 0xFFFFFFFB, which is subtracting 5 modulo
    // 2^32.
    rndnum.fetch_add(uint32_t(value), std::memory_order_relaxed);
    return value;
}

uint32_t Rand32() {
    const uint32_t state = Step(rndnum.load(std::memory_order_relaxed));
    rndnum.store(state, std::memory_order_relaxed);
    // A nonzero state gives 0 to 0xFFFFFFFE, so taking 1 away lets 0 be drawn.
    return state - 1;
}
