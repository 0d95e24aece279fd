// crc_fuzz.cpp -- libFuzzer target: CRC32 and CRC32r on every path this
// processor can run against the plain bytewise update, on the same input.
//
// Input: four bytes of start value for CRC32, one byte of offset (the data
// starts that many bytes, modulo 64, into an aligned buffer), then the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crc/crc.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

uint32_t Bytewise(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ CRCTable[(crc >> 24) ^ p[i]];
    return crc;
}

uint32_t BytewiseRev(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ CRCTableRev[(crc ^ p[i]) & 0xFF];
    return ~crc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    uint32_t start;
    std::memcpy(&start, data, 4);
    const size_t offset = data[4] % 64;
    data += 5;
    size -= 5;
    auto* buffer = static_cast<uint8_t*>(std::aligned_alloc(64, (offset + size + 63) / 64 * 64 + 64));
    uint8_t* p = buffer + offset;
    std::memcpy(p, data, size);
    const uint32_t want = Bytewise(start, p, size), wantRev = BytewiseRev(p, size);
    for (CrcPath path : {CrcPath::kTable, CrcPath::kPclmul, CrcPath::kVpclmul}) {
        if (CrcUsePath(path) != 0) continue;
        Check(CRC32(start, p, size) == want);
        Check(CRC32r(p, size) == wantRev);
    }
    std::free(buffer);
    return 0;
}
