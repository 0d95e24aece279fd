// crc_x86.cpp -- CRC32 and CRC32r folded with carry-less multiplication:
// 128-bit PCLMULQDQ, and 512-bit VPCLMULQDQ with AVX-512.
//
// A 16-byte block is a polynomial of degree below 128. Folding it forward by
// D bits multiplies its two 64-bit halves by constants congruent to x^D and
// x^(D+64) modulo the CRC polynomial and adds the next block; the 32-bit
// remainder is unchanged. Long inputs fold several blocks side by side,
// which are then folded into one; the last block's remainder comes from the
// slice tables, the bytes after it from the table path.
//
// Non-reflected (CRC32): each block is loaded byte-reversed, so bit s is the
// x^s term and a carry-less product is the polynomial product. Reflected
// (CRC32r): bit s of a block is the x^(127 - s) term; the product of two
// 64-bit halves then lands one degree low, which the constants absorb.
#include "crc/crcint.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define KAV_TARGET_PCLMUL __attribute__((target("pclmul,sse4.1")))
#define KAV_TARGET_VPCLMUL \
    __attribute__((target("pclmul,sse4.1,avx512f,avx512bw,avx512vl,vpclmulqdq")))

namespace {

constexpr uint64_t BitReverse64(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
    return r;
}

// The multipliers of the low and high 64-bit halves for a fold by d bits.
struct FoldConstants {
    uint64_t low, high;
};

template <bool Reflected> consteval FoldConstants Fold(uint32_t d) {
    if (Reflected) return {BitReverse64(XPowMod(d + 63)), BitReverse64(XPowMod(d - 1))};
    return {XPowMod(d), XPowMod(d + 64)};
}

// ---- 128 bits ----

KAV_TARGET_PCLMUL __m128i Constants(FoldConstants k) {
    return _mm_set_epi64x(int64_t(k.high), int64_t(k.low));
}

KAV_TARGET_PCLMUL __m128i FoldBlock(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

KAV_TARGET_PCLMUL __m128i ReverseMask() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

template <bool Reflected> KAV_TARGET_PCLMUL __m128i Load(const uint8_t* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return Reflected ? x : _mm_shuffle_epi8(x, ReverseMask());
}

// The register as the first block's leading 32 bits.
template <bool Reflected> KAV_TARGET_PCLMUL __m128i Start(uint32_t crc) {
    const __m128i c = _mm_cvtsi32_si128(int(crc));
    return Reflected ? c : _mm_slli_si128(c, 12);
}

// The register after the block x and then the n bytes at p.
template <bool Reflected> KAV_TARGET_PCLMUL uint32_t Finish(__m128i x, const uint8_t* p, size_t n) {
    alignas(16) uint8_t block[16];
    if (!Reflected) x = _mm_shuffle_epi8(x, ReverseMask());
    _mm_store_si128(reinterpret_cast<__m128i*>(block), x);
    return Reflected ? CrcTableRev(CrcTableRev(0, block, 16), p, n) : CrcTable(CrcTable(0, block, 16), p, n);
}

// Folds 16 bytes or more; x is the first block with the register added.
template <bool Reflected> KAV_TARGET_PCLMUL uint32_t FoldNarrow(__m128i x, const uint8_t* p, size_t n) {
    p += 16;
    n -= 16;
    if (n >= 48) { // four blocks side by side, 64 bytes a step
        __m128i x1 = Load<Reflected>(p), x2 = Load<Reflected>(p + 16), x3 = Load<Reflected>(p + 32);
        p += 48;
        n -= 48;
        const __m128i k512 = Constants(Fold<Reflected>(512));
        for (; n >= 64; n -= 64, p += 64) {
            x = _mm_xor_si128(FoldBlock(x, k512), Load<Reflected>(p));
            x1 = _mm_xor_si128(FoldBlock(x1, k512), Load<Reflected>(p + 16));
            x2 = _mm_xor_si128(FoldBlock(x2, k512), Load<Reflected>(p + 32));
            x3 = _mm_xor_si128(FoldBlock(x3, k512), Load<Reflected>(p + 48));
        }
        const __m128i k128 = Constants(Fold<Reflected>(128));
        x = _mm_xor_si128(FoldBlock(x, k128), x1);
        x = _mm_xor_si128(FoldBlock(x, k128), x2);
        x = _mm_xor_si128(FoldBlock(x, k128), x3);
    }
    const __m128i k128 = Constants(Fold<Reflected>(128));
    for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(FoldBlock(x, k128), Load<Reflected>(p));
    return Finish<Reflected>(x, p, n);
}

template <bool Reflected> KAV_TARGET_PCLMUL uint32_t Narrow(uint32_t crc, const uint8_t* p, size_t n) {
    if (n < 16) return Reflected ? CrcTableRev(crc, p, n) : CrcTable(crc, p, n);
    return FoldNarrow<Reflected>(_mm_xor_si128(Load<Reflected>(p), Start<Reflected>(crc)), p, n);
}

// ---- 512 bits: four blocks to a register ----

KAV_TARGET_VPCLMUL __m512i WideConstants(FoldConstants k) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_set_epi64x(int64_t(k.high), int64_t(k.low)));
}

template <bool Reflected> KAV_TARGET_VPCLMUL __m512i LoadWide(const uint8_t* p) {
    const __m512i z = _mm512_loadu_si512(p);
    return Reflected ? z : _mm512_shuffle_epi8(z, _mm512_maskz_broadcast_i32x4(0xFFFF, ReverseMask()));
}

// Folds each of the four blocks of z and adds the four blocks of next.
KAV_TARGET_VPCLMUL __m512i FoldWide(__m512i z, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00),
                                     _mm512_clmulepi64_epi128(z, k, 0x11), next, 0x96);
}

template <bool Reflected> KAV_TARGET_VPCLMUL uint32_t Wide(uint32_t crc, const uint8_t* p, size_t n) {
    if (n < 256) return Narrow<Reflected>(crc, p, n);
    // Four registers side by side, 256 bytes a step.
    __m512i z0 = _mm512_xor_si512(LoadWide<Reflected>(p),
                                  _mm512_inserti32x4(_mm512_setzero_si512(), Start<Reflected>(crc), 0));
    __m512i z1 = LoadWide<Reflected>(p + 64), z2 = LoadWide<Reflected>(p + 128),
            z3 = LoadWide<Reflected>(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = WideConstants(Fold<Reflected>(2048));
    for (; n >= 256; n -= 256, p += 256) {
        z0 = FoldWide(z0, k2048, LoadWide<Reflected>(p));
        z1 = FoldWide(z1, k2048, LoadWide<Reflected>(p + 64));
        z2 = FoldWide(z2, k2048, LoadWide<Reflected>(p + 128));
        z3 = FoldWide(z3, k2048, LoadWide<Reflected>(p + 192));
    }
    const __m512i k512 = WideConstants(Fold<Reflected>(512));
    z0 = FoldWide(z0, k512, z1);
    z0 = FoldWide(z0, k512, z2);
    z0 = FoldWide(z0, k512, z3);
    for (; n >= 64; n -= 64, p += 64) z0 = FoldWide(z0, k512, LoadWide<Reflected>(p));

    // The four blocks of z0 into its last one.
    __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, z0, 3);
    x = _mm_xor_si128(x, FoldBlock(_mm512_maskz_extracti32x4_epi32(0xF, z0, 0), Constants(Fold<Reflected>(384))));
    x = _mm_xor_si128(x, FoldBlock(_mm512_maskz_extracti32x4_epi32(0xF, z0, 1), Constants(Fold<Reflected>(256))));
    x = _mm_xor_si128(x, FoldBlock(_mm512_maskz_extracti32x4_epi32(0xF, z0, 2), Constants(Fold<Reflected>(128))));
    const __m128i k128 = Constants(Fold<Reflected>(128));
    for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(FoldBlock(x, k128), Load<Reflected>(p));
    return Finish<Reflected>(x, p, n);
}

} // namespace

uint32_t CrcPclmul(uint32_t crc, const uint8_t* p, size_t n) {
    return Narrow<false>(crc, p, n);
}
uint32_t CrcPclmulRev(uint32_t crc, const uint8_t* p, size_t n) {
    return Narrow<true>(crc, p, n);
}
uint32_t CrcVpclmul(uint32_t crc, const uint8_t* p, size_t n) {
    return Wide<false>(crc, p, n);
}
uint32_t CrcVpclmulRev(uint32_t crc, const uint8_t* p, size_t n) {
    return Wide<true>(crc, p, n);
}

#endif
