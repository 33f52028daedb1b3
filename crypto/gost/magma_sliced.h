// Byte-sliced Magma for the SIMD units: sixteen blocks per 128-bit lane, in
// registers of one lane (SSSE3) or two (AVX2, two independent groups of
// sixteen). Included only by the units built with vector instructions.
//
// Layout: the sixteen blocks of a lane are byte-sliced. Register a[j] holds
// byte j of N1 of all sixteen blocks (lane byte i = block i), b[j] the same
// of N2. Every state byte is kept XORed with 0x80, that is as its value minus
// 128 in a signed byte, so that the carries of the round-key addition come
// out of signed saturating additions.
//
// One round, b ^= ROL32(S(a + K), 11):
//  - a + K byte by byte with the carries rippling from byte 0 to byte 3;
//  - each byte y of S(x) from two PSHUFB lookups on its nibbles; the lookups
//    produce (y << 3) & 0xFF and y >> 5 directly, so that ROL 11, which is a
//    renaming of the bytes (ROL 8) plus a 3-bit rotation, becomes
//    f[j] = (S[j-1] << 3) | (S[j-2] >> 5) with byte indices modulo 4.
// Every instruction used works within 128-bit lanes, so the AVX2 form is the
// SSSE3 form on two lanes at once.
#pragma once

#include <immintrin.h>
#include <stdint.h>

#include "uzmake.h"

// Internal to each unit that includes it.
namespace magma_sliced {
namespace {

// Vector types of both GCC and clang; the operations that have no operator
// go through the intrinsics of <immintrin.h>.
typedef uint8_t v16u8 __attribute__((vector_size(16)));
typedef uint32_t v4u32 __attribute__((vector_size(16)));
typedef uint64_t v2u64 __attribute__((vector_size(16)));
#if defined(__AVX2__)
typedef uint8_t v32u8 __attribute__((vector_size(32)));
typedef uint32_t v8u32 __attribute__((vector_size(32)));
typedef uint64_t v4u64 __attribute__((vector_size(32)));
#endif

#define SLICED_INLINE static inline __attribute__((always_inline))

SLICED_INLINE v16u8 load16(const void* p) {
    v16u8 v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

SLICED_INLINE void store16(void* p, v16u8 v) {
    __builtin_memcpy(p, &v, 16);
}

// The lane operations of one register type.
template <class V>
struct Ops;

template <>
struct Ops<v16u8> {
    typedef v4u32 Words;
    SLICED_INLINE v16u8 splat(uint32_t x) { return (v16u8)_mm_set1_epi8(static_cast<char>(x)); }
    // A 16-byte table in every lane.
    SLICED_INLINE v16u8 table(const uint8_t* p) { return load16(p); }
    // Lanes where x >= 0 as a signed byte: all ones, else zero.
    SLICED_INLINE v16u8 non_negative(v16u8 x) {
        return (v16u8)_mm_cmpgt_epi8((__m128i)x, _mm_set1_epi8(-1));
    }
    // Signed saturating byte addition and subtraction.
    SLICED_INLINE v16u8 adds(v16u8 x, v16u8 y) {
        return (v16u8)_mm_adds_epi8((__m128i)x, (__m128i)y);
    }
    SLICED_INLINE v16u8 subs(v16u8 x, v16u8 y) {
        return (v16u8)_mm_subs_epi8((__m128i)x, (__m128i)y);
    }
    SLICED_INLINE v16u8 pshufb(v16u8 table, v16u8 idx) {
        return (v16u8)_mm_shuffle_epi8((__m128i)table, (__m128i)idx);
    }
    SLICED_INLINE v16u8 unpack_lo8(v16u8 x, v16u8 y) {
        return (v16u8)_mm_unpacklo_epi8((__m128i)x, (__m128i)y);
    }
    SLICED_INLINE v16u8 unpack_hi8(v16u8 x, v16u8 y) {
        return (v16u8)_mm_unpackhi_epi8((__m128i)x, (__m128i)y);
    }
    SLICED_INLINE v16u8 shr4(v16u8 x) { return (v16u8)((v2u64)x >> 4); }
};

#if defined(__AVX2__)
template <>
struct Ops<v32u8> {
    typedef v8u32 Words;
    SLICED_INLINE v32u8 splat(uint32_t x) { return (v32u8)_mm256_set1_epi8(static_cast<char>(x)); }
    SLICED_INLINE v32u8 table(const uint8_t* p) {
        return (v32u8)_mm256_broadcastsi128_si256((__m128i)load16(p));
    }
    SLICED_INLINE v32u8 non_negative(v32u8 x) {
        return (v32u8)_mm256_cmpgt_epi8((__m256i)x, _mm256_set1_epi8(-1));
    }
    SLICED_INLINE v32u8 adds(v32u8 x, v32u8 y) {
        return (v32u8)_mm256_adds_epi8((__m256i)x, (__m256i)y);
    }
    SLICED_INLINE v32u8 subs(v32u8 x, v32u8 y) {
        return (v32u8)_mm256_subs_epi8((__m256i)x, (__m256i)y);
    }
    SLICED_INLINE v32u8 pshufb(v32u8 table, v32u8 idx) {
        return (v32u8)_mm256_shuffle_epi8((__m256i)table, (__m256i)idx);
    }
    SLICED_INLINE v32u8 unpack_lo8(v32u8 x, v32u8 y) {
        return (v32u8)_mm256_unpacklo_epi8((__m256i)x, (__m256i)y);
    }
    SLICED_INLINE v32u8 unpack_hi8(v32u8 x, v32u8 y) {
        return (v32u8)_mm256_unpackhi_epi8((__m256i)x, (__m256i)y);
    }
    SLICED_INLINE v32u8 shr4(v32u8 x) { return (v32u8)((v4u64)x >> 4); }
};
#endif

// ---- S-box tables ---------------------------------------------------------

// Row i substitutes nibble i of the round input, nibble 0 the least
// significant: the param-Z S-box of the library's table.
struct Pi {
    uint8_t row[8][16];
};

constexpr Pi make_pi() {
    Pi pi{};
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned v = 0; v < 16; ++v) {
            pi.row[i][v] = gost_sbox_nibble(kMagmaSboxZPacked, i, v);
        }
    }
    return pi;
}

constexpr Pi kPi = make_pi();

// For byte j with substituted byte y = hi' << 4 | lo':
//   shl3_lo[j][lo] | shl3_hi[j][hi] = (y << 3) & 0xFF
//   shr5[j][hi]                     = y >> 5
struct SboxTables {
    uint8_t shl3_lo[4][16];
    uint8_t shl3_hi[4][16];
    uint8_t shr5[4][16];
};

constexpr SboxTables make_sbox_tables() {
    SboxTables t{};
    for (int j = 0; j < 4; ++j) {
        for (int v = 0; v < 16; ++v) {
            t.shl3_lo[j][v] = static_cast<uint8_t>(kPi.row[2 * j][v] << 3);
            t.shl3_hi[j][v] = static_cast<uint8_t>((kPi.row[2 * j + 1][v] & 1) << 7);
            t.shr5[j][v] = static_cast<uint8_t>(kPi.row[2 * j + 1][v] >> 1);
        }
    }
    return t;
}

alignas(16) constexpr SboxTables kSbox = make_sbox_tables();

// ---- Sixteen blocks per lane ---------------------------------------------

// A round key as the round needs it: add[j] = k_j ^ 0x80 in every lane, the
// key byte minus 128 as a signed byte. Added to a biased state byte
// x' = x - 128 it gives the plain sum x + k modulo 256, and x' + add + carry
// (carry 0 or 1) is at least 0 exactly when x + k + carry carries out of the
// byte. Signed saturating additions keep that sign: the true value lies in
// -256..255 and saturation never moves it across 0. The schedule stays small
// (8 x 64 bytes) so that the whole frame fits in 1 KiB of kernel stack.
template <class V>
struct RoundKey {
    V add[4];
};

template <class V>
inline void expand_round_keys(RoundKey<V> rk[8], const uint32_t k[8]) {
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            rk[i].add[j] = Ops<V>::splat(((k[i] >> (8 * j)) & 0xFF) ^ 0x80);
        }
    }
}

// y ^= f(x + k) on sixteen byte-sliced, biased blocks per lane.
template <class V>
SLICED_INLINE void round16(const V x[4], V y[4], const RoundKey<V>& k) {
    typedef Ops<V> O;
    const V low_nibbles = O::splat(0x0F);

    // The carry out of byte j: x' + add + carry-in >= 0, evaluated with
    // saturation, which keeps the sign.
    V s[4];
    s[0] = x[0] + k.add[0];
    V carry = O::non_negative(O::adds(x[0], k.add[0]));  // all ones where carrying
#pragma GCC unroll 8
    for (int j = 1; j < 3; ++j) {
        s[j] = x[j] + k.add[j] - carry;
        carry = O::non_negative(O::subs(O::adds(x[j], k.add[j]), carry));
    }
    s[3] = x[3] + k.add[3] - carry;

    V shl3[4], shr5[4];
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        const V lo = s[j] & low_nibbles;
        const V hi = O::shr4(s[j]) & low_nibbles;
        shl3[j] =
            O::pshufb(O::table(kSbox.shl3_lo[j]), lo) | O::pshufb(O::table(kSbox.shl3_hi[j]), hi);
        shr5[j] = O::pshufb(O::table(kSbox.shr5[j]), hi);
    }
    y[0] ^= shl3[3] | shr5[2];
    y[1] ^= shl3[0] | shr5[3];
    y[2] ^= shl3[1] | shr5[0];
    y[3] ^= shl3[2] | shr5[1];
}

// Round keys K0..K7 three times, then K7..K0.
constexpr uint8_t kKeyOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                   0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};

// One transposition step over eight registers: registers x and y = x + step
// (x without the step bit) are interleaved byte by byte, the low halves into
// x and the high halves into y.
template <class V>
SLICED_INLINE void interleave8(V r[8], int step) {
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x) {
        if (x & step) {
            continue;
        }
        const V lo = Ops<V>::unpack_lo8(r[x], r[x + step]);
        const V hi = Ops<V>::unpack_hi8(r[x], r[x + step]);
        r[x] = lo;
        r[x + step] = hi;
    }
}

// Encrypts sixteen blocks per lane, two per register lane, in place; which
// block sits where is the caller's choice, as the blocks are independent. One
// out-of-line copy serves a unit's chunk loop and its tail.
template <class V>
__attribute__((noinline)) void encrypt_sliced(V r[8], const RoundKey<V> rk[8]) {
    const V bias = Ops<V>::splat(0x80);
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) {
        r[m] ^= bias;
    }
    // Byte-slice: afterwards byte c of every block sits in register
    // (c & 1) << 2 | (c & 4) >> 1 | (c & 2) >> 1, lane = block.
    interleave8(r, 4);
    interleave8(r, 2);
    interleave8(r, 1);
    interleave8(r, 4);
    V a[4], b[4];
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        a[j] = r[(j & 1) << 2 | (j >> 1)];
        b[j] = r[(j & 1) << 2 | 2 | (j >> 1)];
    }

#pragma GCC unroll 4
    for (int i = 0; i < 32; i += 2) {
        round16<V>(a, b, rk[kKeyOrder[i]]);
        round16<V>(b, a, rk[kKeyOrder[i + 1]]);
    }

    // After the last round N1 is in b and N2 in a; back to two blocks per
    // register.
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        r[j] = b[j] ^ bias;
        r[4 + j] = a[j] ^ bias;
    }
    interleave8(r, 4);
    interleave8(r, 2);
    interleave8(r, 1);
}

// Blocks per register: two per 128-bit lane.
template <class V>
constexpr int kBlocksPerRegister = static_cast<int>(sizeof(V) / 8);

template <class V>
SLICED_INLINE V load(const void* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
SLICED_INLINE void store(void* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// Counter blocks hi : lo + i for the blocks i of a register, as 32-bit words
// (low half, high half per block), and the step that moves every one of them
// on by a register's worth of blocks.
template <class V>
struct CounterRegister {
    typename Ops<V>::Words first, step;
    CounterRegister(uint32_t hi, uint32_t lo, bool high_half_counts = false) {
        constexpr int n = kBlocksPerRegister<V>;
        for (int i = 0; i < n; ++i) {
            first[2 * i] = high_half_counts ? lo : lo + static_cast<uint32_t>(i);
            first[2 * i + 1] = high_half_counts ? hi + static_cast<uint32_t>(i) : hi;
            step[2 * i] = high_half_counts ? 0 : n;
            step[2 * i + 1] = high_half_counts ? n : 0;
        }
    }
};

// CTR over `chunks` runs of eight registers of blocks (128 bytes per 128-bit
// lane): block i of a run takes the keystream E(hi : lo + i), XORed over the
// data in the library's byte order or, with kBe, in the standards' (the
// keystream's bytes reversed in each 64-bit half). Register m of a run holds
// its blocks in memory order, so that the keystream meets the data without a
// shuffle. The low half of the counter after the last block.
template <class V, bool kBe>
uint32_t ctr_chunks(const uint32_t k[8], uint32_t hi, uint32_t lo, uint8_t* p, uint32_t chunks) {
    typedef Ops<V> O;
    RoundKey<V> rk[8];
    expand_round_keys<V>(rk, k);
    alignas(16) static constexpr uint8_t kReverse64[16] = {7,  6,  5,  4,  3,  2,  1, 0,
                                                           15, 14, 13, 12, 11, 10, 9, 8};
    const V reverse64 = O::table(kReverse64);
    CounterRegister<V> counter(hi, lo);
    typename O::Words ctr = counter.first;
    for (uint32_t c = 0; c < chunks; ++c, p += 8 * sizeof(V)) {
        V r[8];
#pragma GCC unroll 8
        for (int m = 0; m < 8; ++m) {
            r[m] = (V)ctr;
            ctr += counter.step;
        }
        encrypt_sliced<V>(r, rk);
#pragma GCC unroll 8
        for (int m = 0; m < 8; ++m) {
            const V ks = kBe ? O::pshufb(r[m], reverse64) : r[m];
            store<V>(p + sizeof(V) * m, load<V>(p + sizeof(V) * m) ^ ks);
        }
    }
    return lo + 8 * kBlocksPerRegister<V> * chunks;
}

}  // namespace
}  // namespace magma_sliced
