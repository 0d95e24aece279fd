// crc.h -- CRC-32 checksums and hashes over the polynomial 0x04C11DB7, and a
// small pseudo-random generator stepped by the same CRC.
//
// Two families: CRC32 is the non-reflected register update (most significant
// bit first) from a start value the caller chooses, with no inversion; from
// 0xFFFFFFFF it is CRC-32/MPEG-2 (inverted, CRC-32/BZIP2). It also hashes
// names, with case-blind twins for Latin-1 (CRC32i) and packed text
// (CRC32Uni). CRC32r is the standard reflected CRC-32 of Ethernet, zlib and
// PNG. CRC32 and CRC32r fold long inputs with carry-less multiplication when
// the processor has it (chosen once, at the first call); every path gives
// the same values. The checksums keep no shared state.
//
// The generator is NOT for secrets: its state is one 32-bit word, its
// sequence is linear and follows from any one output. Use it for test data,
// jitter and spreading, never for keys, tokens or passwords. Its state is a
// relaxed atomic: threads may receive the same number, but never race.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Entry i: the non-reflected register after the byte i has passed 8 steps of
// division by 0x04C11DB7. Entry 1 is 0x04C11DB7.
extern const std::array<uint32_t, 256> CRCTable;
// Entry i: the reflected register (polynomial 0xEDB88320) after the byte i.
// Entry 1 is 0x77073096.
extern const std::array<uint32_t, 256> CRCTableRev;

// The register after the n bytes, from crc; crc itself for n = 0.
uint32_t CRC32(uint32_t crc, const void* data, size_t n);
// As CRC32 with each byte mapped to upper case by the Latin-1 table first.
uint32_t CRC32i(uint32_t crc, const void* data, size_t n);
// As CRC32 over the characters of n bytes of packed text, each mapped to upper
// case and fed as two bytes, high byte first.
uint32_t CRC32Uni(uint32_t crc, const char* text, size_t n);
// The last three bytes of the data in the top three bytes, most significant
// the third-last, and the top 8 bits of the register before the last byte in
// the lowest; bytes no data reaches are 0 (all of it for n = 0).
uint32_t Weak32(uint32_t crc, const void* data, size_t n);
// The standard CRC-32 of the n bytes (0 for none).
uint32_t CRC32r(const void* data, size_t n);

// The generator's state; starts nonzero.
extern std::atomic<uint32_t> rndnum;
// seed + 1 becomes the state and is returned; the seed 0xFFFFFFFF seeds from
// the clock instead (GetTimer) and returns the new state, or 0 when that
// gave 0 and the state went back to its start value.
uint32_t Randomize32(uint32_t seed);
// Adds value to the state (modulo 2^32); returns value.
int32_t AddRandom32(int32_t value);
// Steps the state (state x x^32 modulo the polynomial) and returns it minus 1.
uint32_t Rand32();

// ---- Test hook ----
//
// Not part of the contract: tests and benchmarks force each way of computing
// CRC32 and CRC32r. kCrcTable runs everywhere; the others need the
// processor's carry-less multiply (128-bit PCLMULQDQ; 512-bit VPCLMULQDQ
// with AVX-512).
enum class CrcPath { kTable, kPclmul, kVpclmul };
bool CrcPathSupported(CrcPath path);
// 0, or -1 (nothing changes) when this processor cannot run the path.
int CrcUsePath(CrcPath path);
// The path the processor's features choose.
CrcPath CrcBestPath();
