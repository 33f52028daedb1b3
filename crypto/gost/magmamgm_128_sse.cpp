// Magma-MGM fast path: sixteen Magma blocks at once in SSE registers, the
// field products with PCLMULQDQ. This is the only unit of the library built
// with vector instructions (SSSE3, PCLMULQDQ); it runs only inside a SIMD
// section granted by the kernel glue.
//
// The byte-sliced cipher is magma_sliced.h's; this unit also carries the
// sixteen-block SSSE3 CTR of the modes with independent blocks.

#include "magmamgm.h"

#if ZORV_GOST_MGM_FAST

#include "gost_bytes.h"
#include "magma_core.h"
#include "magma_sliced.h"
#include "uzmake.h"

namespace {

using namespace magma_sliced;

#define SSE_INLINE static inline __attribute__((always_inline))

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

// The single-block cipher of this path.
SSE_INLINE uint64_t encrypt1(const uint32_t k[8], uint64_t x) {
    return magma_encrypt64(MAGMA_sbox_4k, k, x);
}

}  // namespace

uint32_t magma_ctr_chunks_ssse3(const uint32_t k[8], uint32_t hi, uint32_t lo, uint8_t* p,
                                uint32_t chunks, int be) {
    return be ? ctr_chunks<v16u8, true>(k, hi, lo, p, chunks)
              : ctr_chunks<v16u8, false>(k, hi, lo, p, chunks);
}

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
        RoundKey<v16u8> rk[8];
        expand_round_keys<v16u8>(rk, k);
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
            encrypt_sliced<v16u8>(r, rk);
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
