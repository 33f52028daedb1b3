// The MGM fast path over the byte-sliced Magma of magma_sliced.h, one
// template for the SSSE3 unit (sixteen blocks at once) and the AVX2 unit
// (thirty-two): per run, half the blocks are keystream and half are the MAC's
// multipliers; the field products are carry-less (PCLMULQDQ, one 128-bit lane
// at a time). Included only by the units built with vector instructions.
#pragma once

#include <stdint.h>

#include "gost_bytes.h"
#include "magma_core.h"
#include "magma_sliced.h"
#include "magmamgm_blocks.h"
#include "uzmake.h"

namespace magma_sliced {
namespace {

// Carry-less products of the low halves and of the high halves.
SLICED_INLINE v2u64 clmul_lo(v2u64 a, v2u64 b) {
    return (v2u64)_mm_clmulepi64_si128((__m128i)a, (__m128i)b, 0x00);
}

SLICED_INLINE v2u64 clmul_hi(v2u64 a, v2u64 b) {
    return (v2u64)_mm_clmulepi64_si128((__m128i)a, (__m128i)b, 0x11);
}

// hi:lo modulo x^64 + x^4 + x^3 + x + 1: x^64 = x^4 + x^3 + x + 1 folds hi
// down; the at most four bits that this pushes past x^63 fold once more.
SLICED_INLINE uint64_t gf64_reduce(v2u64 p) {
    const uint64_t lo = p[0];
    const uint64_t hi = p[1];
    const uint64_t h = hi ^ (hi >> 60) ^ (hi >> 61) ^ (hi >> 63);
    return lo ^ h ^ (h << 1) ^ (h << 3) ^ (h << 4);
}

SLICED_INLINE v2u64 clmul1(uint64_t a, uint64_t b) {
    return clmul_lo(v2u64{a, 0}, v2u64{b, 0});
}

// The sum of the products of the two blocks of each 128-bit lane of h and c.
template <class V>
SLICED_INLINE v2u64 clmul_sum(V h, V c) {
    v2u64 sum = {0, 0};
#pragma GCC unroll 2
    for (unsigned g = 0; g < sizeof(V) / 16; ++g) {
        v2u64 hg, cg;
        __builtin_memcpy(&hg, reinterpret_cast<const uint8_t*>(&h) + 16 * g, 16);
        __builtin_memcpy(&cg, reinterpret_cast<const uint8_t*>(&c) + 16 * g, 16);
        sum ^= clmul_lo(hg, cg) ^ clmul_hi(hg, cg);
    }
    return sum;
}

// The single-block cipher of this path.
SLICED_INLINE uint64_t encrypt1(const uint32_t k[8], uint64_t x) {
    return magma_encrypt64(MAGMA_sbox_4k, k, x);
}

// magmamgm_aead's work, with its values; returns the tag, which it also
// writes to tag.
template <class V>
uint64_t mgm_aead(uint8_t* data, uint32_t len, const uint8_t* key, const uint8_t* nonce,
                  const uint8_t* aad, uint32_t aad_len, uint8_t* tag, uint32_t encrypt) {
    constexpr uint64_t kTopBit = uint64_t{1} << 63;
    constexpr uint32_t kRun = 4 * sizeof(V);  // data bytes per sliced encryption
    uint32_t k[8];
    magma_key_le(k, key);
    const uint64_t n = gost_load64le(nonce);
    const uint64_t y1 = encrypt1(k, n & ~kTopBit);
    uint64_t z = encrypt1(k, n | kTopBit);

    // The sum of the products, reduced once at the end.
    v2u64 acc = {0, 0};

    const uint32_t aad_full = aad_len / 8;
    for (uint32_t i = 0; i < aad_full; ++i, z = mgm_add_hi(z, 1)) {
        acc ^= clmul1(encrypt1(k, z), gost_load64le(aad + 8 * i));
    }
    if (aad_len % 8 != 0) {
        acc ^= clmul1(encrypt1(k, z), mgm_partial_block(aad + 8 * aad_full, aad_len % 8));
        z = mgm_add_hi(z, 1);
    }
    const uint64_t lengths = (static_cast<uint64_t>(aad_len * 8) << 32) | (len * 8);
    acc ^= clmul1(encrypt1(k, mgm_add_hi(z, (len + 7) / 8)), lengths);

    if (len != 0) {
        RoundKey<V> rk[8];
        expand_round_keys<V>(rk, k);
        // Keystream counters step the low halves, multiplier counters the
        // high halves, each modulo 2^32; every register holds its blocks in
        // memory order.
        const CounterRegister<V> ycounter(static_cast<uint32_t>(y1 >> 32),
                                          static_cast<uint32_t>(y1));
        const CounterRegister<V> zcounter(static_cast<uint32_t>(z >> 32), static_cast<uint32_t>(z),
                                          true);
        typename Ops<V>::Words yctr = ycounter.first, zctr = zcounter.first;

        // Keystream for a run into r[0..3], its multipliers into r[4..7]; the
        // counters move on by a run.
        auto next_run = [&](V r[8]) __attribute__((always_inline)) {
#pragma GCC unroll 8
            for (int p = 0; p < 4; ++p) {
                r[p] = (V)yctr;
                r[4 + p] = (V)zctr;
                yctr += ycounter.step;
                zctr += zcounter.step;
            }
            encrypt_sliced<V>(r, rk);
        };

        uint32_t off = 0;
        for (; len - off >= kRun; off += kRun) {
            V r[8];
            next_run(r);
#pragma GCC unroll 8
            for (int p = 0; p < 4; ++p) {
                uint8_t* q = data + off + sizeof(V) * p;
                const V in = load<V>(q);
                const V out = in ^ r[p];
                store<V>(q, out);
                acc ^= clmul_sum<V>(r[4 + p], encrypt ? out : in);
            }
        }

        if (off < len) {
            V r[8];
            next_run(r);
            // Keystream and multiplier of block i of the run.
            constexpr uint32_t kPer = kBlocksPerRegister<V>;
            auto block = [&r](uint32_t reg, uint32_t i) {
                uint64_t v;
                __builtin_memcpy(&v, reinterpret_cast<const uint8_t*>(&r[reg]) + 8 * i, 8);
                return v;
            };
            auto ks = [&](uint32_t i) { return block(i / kPer, i % kPer); };
            auto h = [&](uint32_t i) { return block(4 + i / kPer, i % kPer); };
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
                    acc ^= clmul1(h(i), mgm_partial_block(p, r8));
                }
                for (uint32_t j = 0; j < r8; ++j) {
                    p[j] ^= static_cast<uint8_t>(ks(i) >> (8 * (8 - r8 + j)));
                }
                if (encrypt) {
                    acc ^= clmul1(h(i), mgm_partial_block(p, r8));
                }
            }
        }
    }

    const uint64_t t = encrypt1(k, gf64_reduce(acc));
    gost_store64le(tag, t);
    return t;
}

}  // namespace
}  // namespace magma_sliced
