// crcint.h -- inside the CRC area: the generated tables and the ways of
// computing CRC32 and CRC32r that the dispatcher in crc.cpp chooses from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crc/crc.h"

inline constexpr uint32_t kCrcPoly = 0x04C11DB7;

// Table k holds the register after a byte followed by k zero bytes, so that
// 16 bytes are 16 independent look-ups (table 0 is CRCTable or CRCTableRev).
using SliceTables = std::array<std::array<uint32_t, 256>, 16>;
extern const SliceTables crcSlices;    // non-reflected
extern const SliceTables crcSlicesRev; // reflected

// Each takes and returns the bare register (CRC32r's is inverted around
// them) and accepts any n.
uint32_t CrcTable(uint32_t crc, const uint8_t* p, size_t n);
uint32_t CrcTableRev(uint32_t crc, const uint8_t* p, size_t n);
uint32_t CrcPclmul(uint32_t crc, const uint8_t* p, size_t n);
uint32_t CrcPclmulRev(uint32_t crc, const uint8_t* p, size_t n);
uint32_t CrcVpclmul(uint32_t crc, const uint8_t* p, size_t n);
uint32_t CrcVpclmulRev(uint32_t crc, const uint8_t* p, size_t n);

// x^n modulo the polynomial, most significant bit the x^31 term.
constexpr uint32_t XPowMod(uint32_t n) {
    uint32_t r = 1;
    for (uint32_t i = 0; i < n; ++i) r = (r << 1) ^ ((r & 0x80000000u) ? kCrcPoly : 0);
    return r;
}
