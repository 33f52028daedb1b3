// Magma-MGM fast path: sixteen Magma blocks at once in SSE registers, the
// field products with PCLMULQDQ. This is the only unit of the library built
// with vector instructions (SSSE3, PCLMULQDQ); it runs only inside a SIMD
// section granted by the kernel glue.
//
// Layout: the sixteen blocks of one computation are byte-sliced. Register
// a[j] holds byte j of N1 of all sixteen blocks (lane i = block i), b[j] the
// same of N2. Every state byte is kept XORed with 0x80, that is as its value
// minus 128 in a signed byte, so that the carries of the round-key addition
// come out of signed saturating additions.
//
// One round, b ^= ROL32(S(a + K), 11):
//  - a + K byte by byte with the carries rippling from byte 0 to byte 3;
//  - each byte y of S(x) from two PSHUFB lookups on its nibbles; the lookups
//    produce (y << 3) & 0xFF and y >> 5 directly, so that ROL 11, which is a
//    renaming of the bytes (ROL 8) plus a 3-bit rotation, becomes
//    f[j] = (S[j-1] << 3) | (S[j-2] >> 5) with byte indices modulo 4.

#include "magmamgm.h"

#if ZORV_GOST_MGM_FAST

#include <immintrin.h>

#include "gost_bytes.h"
#include "magma_core.h"
#include "uzmake.h"

namespace {

// Vector types of both GCC and clang; the operations that have no operator
// go through the intrinsics of <immintrin.h> (__m128i).
typedef uint8_t v16u8 __attribute__((vector_size(16)));
typedef uint32_t v4u32 __attribute__((vector_size(16)));
typedef uint64_t v2u64 __attribute__((vector_size(16)));

#define SSE_INLINE static inline __attribute__((always_inline))

SSE_INLINE v16u8 load16(const void* p) {
    v16u8 v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

SSE_INLINE void store16(void* p, v16u8 v) {
    __builtin_memcpy(p, &v, 16);
}

SSE_INLINE v16u8 splat8(uint32_t x) {
    return (v16u8)_mm_set1_epi8(static_cast<char>(x));
}

// Lanes where x >= 0 as a signed byte: all ones, else zero.
SSE_INLINE v16u8 non_negative(v16u8 x) {
    return (v16u8)_mm_cmpgt_epi8((__m128i)x, _mm_set1_epi8(-1));
}

// Signed saturating byte addition and subtraction.
SSE_INLINE v16u8 adds(v16u8 x, v16u8 y) {
    return (v16u8)_mm_adds_epi8((__m128i)x, (__m128i)y);
}

SSE_INLINE v16u8 subs(v16u8 x, v16u8 y) {
    return (v16u8)_mm_subs_epi8((__m128i)x, (__m128i)y);
}

SSE_INLINE v16u8 pshufb(v16u8 table, v16u8 idx) {
    return (v16u8)_mm_shuffle_epi8((__m128i)table, (__m128i)idx);
}

SSE_INLINE v16u8 unpack_lo8(v16u8 x, v16u8 y) {
    return (v16u8)_mm_unpacklo_epi8((__m128i)x, (__m128i)y);
}

SSE_INLINE v16u8 unpack_hi8(v16u8 x, v16u8 y) {
    return (v16u8)_mm_unpackhi_epi8((__m128i)x, (__m128i)y);
}

// Carry-less products of the low halves and of the high halves.
SSE_INLINE v2u64 clmul_lo(v2u64 a, v2u64 b) {
    return (v2u64)_mm_clmulepi64_si128((__m128i)a, (__m128i)b, 0x00);
}

SSE_INLINE v2u64 clmul_hi(v2u64 a, v2u64 b) {
    return (v2u64)_mm_clmulepi64_si128((__m128i)a, (__m128i)b, 0x11);
}

// hi:lo modulo x^64 + x^4 + x^3 + x + 1: x^64 = x^4 + x^3 + x + 1 folds hi
// down; the at most four bits that this pushes past x^63 fold once more.
SSE_INLINE uint64_t gf64_reduce(v2u64 p) {
    const uint64_t lo = p[0];
    const uint64_t hi = p[1];
    const uint64_t h = hi ^ (hi >> 60) ^ (hi >> 61) ^ (hi >> 63);
    return lo ^ h ^ (h << 1) ^ (h << 3) ^ (h << 4);
}

SSE_INLINE v2u64 clmul1(uint64_t a, uint64_t b) {
    return clmul_lo(v2u64{a, 0}, v2u64{b, 0});
}

SSE_INLINE uint64_t add_hi(uint64_t v, uint32_t k) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(v >> 32) + k) << 32) |
           static_cast<uint32_t>(v);
}

// The MAC value of a final partial block of r (1..7) bytes.
SSE_INLINE uint64_t partial_block(const uint8_t* p, uint32_t r) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < r; ++i) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v << (64 - 8 * r);
}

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

// ---- Sixteen blocks -------------------------------------------------------

// A round key as the round needs it: add[j] = k_j ^ 0x80 in every lane, the
// key byte minus 128 as a signed byte. Added to a biased state byte
// x' = x - 128 it gives the plain sum x + k modulo 256, and x' + add + carry
// (carry 0 or 1) is at least 0 exactly when x + k + carry carries out of the
// byte. Signed saturating additions keep that sign: the true value lies in
// -256..255 and saturation never moves it across 0. The schedule stays small
// (8 x 64 bytes) so that the whole frame fits in 1 KiB of kernel stack.
struct RoundKey {
    v16u8 add[4];
};

void expand_round_keys(RoundKey rk[8], const uint32_t k[8]) {
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            rk[i].add[j] = splat8(((k[i] >> (8 * j)) & 0xFF) ^ 0x80);
        }
    }
}

// y ^= f(x + k) on sixteen byte-sliced, biased blocks.
SSE_INLINE void round16(const v16u8 x[4], v16u8 y[4], const RoundKey& k) {
    const v16u8 low_nibbles = splat8(0x0F);

    // The carry out of byte j: x' + add + carry-in >= 0, evaluated with
    // saturation, which keeps the sign.
    v16u8 s[4];
    s[0] = x[0] + k.add[0];
    v16u8 carry = non_negative(adds(x[0], k.add[0]));  // all ones where carrying
#pragma GCC unroll 8
    for (int j = 1; j < 3; ++j) {
        s[j] = x[j] + k.add[j] - carry;
        carry = non_negative(subs(adds(x[j], k.add[j]), carry));
    }
    s[3] = x[3] + k.add[3] - carry;

    v16u8 shl3[4], shr5[4];
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        const v16u8 lo = s[j] & low_nibbles;
        const v16u8 hi = (v16u8)((v2u64)s[j] >> 4) & low_nibbles;
        shl3[j] = pshufb(load16(kSbox.shl3_lo[j]), lo) | pshufb(load16(kSbox.shl3_hi[j]), hi);
        shr5[j] = pshufb(load16(kSbox.shr5[j]), hi);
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
SSE_INLINE void interleave8(v16u8 r[8], int step) {
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x) {
        if (x & step) {
            continue;
        }
        const v16u8 lo = unpack_lo8(r[x], r[x + step]);
        const v16u8 hi = unpack_hi8(r[x], r[x + step]);
        r[x] = lo;
        r[x + step] = hi;
    }
}

// Encrypts sixteen blocks, two per register (block 2m in the low half of
// r[m]), in place. One out-of-line copy serves the chunk loop and the tail.
__attribute__((noinline)) void encrypt16(v16u8 r[8], const RoundKey rk[8]) {
    const v16u8 bias = splat8(0x80);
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
    v16u8 a[4], b[4];
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        a[j] = r[(j & 1) << 2 | (j >> 1)];
        b[j] = r[(j & 1) << 2 | 2 | (j >> 1)];
    }

#pragma GCC unroll 4
    for (int i = 0; i < 32; i += 2) {
        round16(a, b, rk[kKeyOrder[i]]);
        round16(b, a, rk[kKeyOrder[i + 1]]);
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

// The single-block cipher of this path.
SSE_INLINE uint64_t encrypt1(const uint32_t k[8], uint64_t x) {
    return magma_encrypt64(MAGMA_sbox_4k, k, x);
}

}  // namespace

uint64_t magmaencrypt_ni(uint64_t block, const uint8_t* key) {
    uint32_t k[8];
    magma_key_le(k, key);
    return encrypt1(k, block);
}

uint64_t magmamgm_aead_128_sse(uint8_t* data, uint32_t len, const uint8_t* key,
                               const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                               uint8_t* tag, uint32_t encrypt) {
    constexpr uint64_t kTopBit = uint64_t{1} << 63;
    uint32_t k[8];
    magma_key_le(k, key);
    const uint64_t n = gost_load64le(nonce);
    const uint64_t y1 = encrypt1(k, n & ~kTopBit);
    uint64_t z = encrypt1(k, n | kTopBit);

    // The sum of the products, reduced once at the end.
    v2u64 acc = {0, 0};

    const uint32_t aad_full = aad_len / 8;
    for (uint32_t i = 0; i < aad_full; ++i, z = add_hi(z, 1)) {
        acc ^= clmul1(encrypt1(k, z), gost_load64le(aad + 8 * i));
    }
    if (aad_len % 8 != 0) {
        acc ^= clmul1(encrypt1(k, z), partial_block(aad + 8 * aad_full, aad_len % 8));
        z = add_hi(z, 1);
    }
    const uint64_t lengths = (static_cast<uint64_t>(aad_len * 8) << 32) | (len * 8);
    acc ^= clmul1(encrypt1(k, add_hi(z, (len + 7) / 8)), lengths);

    if (len != 0) {
        RoundKey rk[8];
        expand_round_keys(rk, k);
        // Counter pairs (two blocks per register as 32-bit lanes lo, hi, lo,
        // hi): keystream counters step the low halves, multiplier counters
        // the high halves, each modulo 2^32.
        const uint32_t ylo = static_cast<uint32_t>(y1), yhi = static_cast<uint32_t>(y1 >> 32);
        const uint32_t zlo = static_cast<uint32_t>(z), zhi = static_cast<uint32_t>(z >> 32);
        v4u32 yctr = {ylo, yhi, ylo + 1, yhi};
        v4u32 zctr = {zlo, zhi, zlo, zhi + 1};
        const v4u32 ystep = {2, 0, 2, 0};
        const v4u32 zstep = {0, 2, 0, 2};

        // Keystream for eight blocks into r[0..3], their multipliers into
        // r[4..7]; the counters move on by eight blocks.
        auto next_chunk = [&](v16u8 r[8]) __attribute__((always_inline)) {
#pragma GCC unroll 8
            for (int p = 0; p < 4; ++p) {
                r[p] = (v16u8)yctr;
                r[4 + p] = (v16u8)zctr;
                yctr += ystep;
                zctr += zstep;
            }
            encrypt16(r, rk);
        };

        uint32_t off = 0;
        for (; len - off >= 64; off += 64) {
            v16u8 r[8];
            next_chunk(r);
#pragma GCC unroll 8
            for (int p = 0; p < 4; ++p) {
                const v16u8 in = load16(data + off + 16 * p);
                const v16u8 out = in ^ r[p];
                store16(data + off + 16 * p, out);
                const v2u64 c = (v2u64)(encrypt ? out : in);
                acc ^= clmul_lo((v2u64)r[4 + p], c) ^ clmul_hi((v2u64)r[4 + p], c);
            }
        }

        if (off < len) {
            v16u8 r[8];
            next_chunk(r);
            // Keystream and multiplier of block i of the chunk.
            auto ks = [&r](uint32_t i) { return ((v2u64)r[i / 2])[i % 2]; };
            auto h = [&r](uint32_t i) { return ((v2u64)r[4 + i / 2])[i % 2]; };
            uint8_t* p = data + off;
            const uint32_t rest = len - off;
            uint32_t i = 0;
            for (; 8 * (i + 1) <= rest; ++i, p += 8) {
                const uint64_t in = gost_load64le(p);
                const uint64_t out = in ^ ks(i);
                gost_store64le(p, out);
                acc ^= clmul1(h(i), encrypt ? out : in);
            }
            const uint32_t r8 = rest % 8;
            if (r8 != 0) {
                if (!encrypt) {
                    acc ^= clmul1(h(i), partial_block(p, r8));
                }
                for (uint32_t j = 0; j < r8; ++j) {
                    p[j] ^= static_cast<uint8_t>(ks(i) >> (8 * (8 - r8 + j)));
                }
                if (encrypt) {
                    acc ^= clmul1(h(i), partial_block(p, r8));
                }
            }
        }
    }

    const uint64_t t = encrypt1(k, gf64_reduce(acc));
    gost_store64le(tag, t);
    return t;
}

#endif  // ZORV_GOST_MGM_FAST
