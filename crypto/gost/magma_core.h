// The 32-round GOST 28147-89 / Magma cipher over a round table, inline, for
// the library's block functions and modes.
//
// A block is handled as its little-endian 64-bit value: the low half is N1,
// the high half N2. A round table is four 256-entry sub-tables of 32-bit words
// with the substitution and the 11-bit rotation folded in, so one round is
// four lookups and three XORs. Round keys are eight 32-bit words K0..K7.
#pragma once

#include <stdint.h>

#include "gost_bytes.h"

// The round function: substitution of all eight nibbles, then ROL 11.
static inline __attribute__((always_inline)) uint32_t magma_f(const uint32_t* t, uint32_t v) {
    return t[v & 0xFF] ^ t[256 + ((v >> 8) & 0xFF)] ^ t[512 + ((v >> 16) & 0xFF)] ^
           t[768 + (v >> 24)];
}

// Round keys from a key in the library's form: eight little-endian words.
static inline void magma_key_le(uint32_t k[8], const uint8_t* key) {
    for (int i = 0; i < 8; ++i) {
        k[i] = gost_load32le(key + 4 * i);
    }
}

// Round keys from a key in the standards' byte order: eight big-endian words.
static inline void magma_key_be(uint32_t k[8], const uint8_t* key) {
    for (int i = 0; i < 8; ++i) {
        k[i] = gost_load32be(key + 4 * i);
    }
}

// Two rounds without an explicit swap: the halves change roles instead.
#define MAGMA_ROUND2(t, a, b, ka, kb)    \
    do {                                 \
        (b) ^= magma_f((t), (a) + (ka)); \
        (a) ^= magma_f((t), (b) + (kb)); \
    } while (0)

// Eight rounds with the keys in order k0..k7 or in reverse.
#define MAGMA_FWD8(t, a, b, k)                 \
    do {                                       \
        MAGMA_ROUND2(t, a, b, (k)[0], (k)[1]); \
        MAGMA_ROUND2(t, a, b, (k)[2], (k)[3]); \
        MAGMA_ROUND2(t, a, b, (k)[4], (k)[5]); \
        MAGMA_ROUND2(t, a, b, (k)[6], (k)[7]); \
    } while (0)
#define MAGMA_REV8(t, a, b, k)                 \
    do {                                       \
        MAGMA_ROUND2(t, a, b, (k)[7], (k)[6]); \
        MAGMA_ROUND2(t, a, b, (k)[5], (k)[4]); \
        MAGMA_ROUND2(t, a, b, (k)[3], (k)[2]); \
        MAGMA_ROUND2(t, a, b, (k)[1], (k)[0]); \
    } while (0)

// Encrypts the block value x. Rounds 1-31 end with a swap and round 32 does
// not; with the alternating halves this leaves N1 in b and N2 in a.
static inline __attribute__((always_inline)) uint64_t magma_encrypt64(const uint32_t* t,
                                                                      const uint32_t* k,
                                                                      uint64_t x) {
    uint32_t a = static_cast<uint32_t>(x);
    uint32_t b = static_cast<uint32_t>(x >> 32);
    MAGMA_FWD8(t, a, b, k);
    MAGMA_FWD8(t, a, b, k);
    MAGMA_FWD8(t, a, b, k);
    MAGMA_REV8(t, a, b, k);
    return (static_cast<uint64_t>(a) << 32) | b;
}

static inline __attribute__((always_inline)) uint64_t magma_decrypt64(const uint32_t* t,
                                                                      const uint32_t* k,
                                                                      uint64_t x) {
    uint32_t a = static_cast<uint32_t>(x);
    uint32_t b = static_cast<uint32_t>(x >> 32);
    MAGMA_FWD8(t, a, b, k);
    MAGMA_REV8(t, a, b, k);
    MAGMA_REV8(t, a, b, k);
    MAGMA_REV8(t, a, b, k);
    return (static_cast<uint64_t>(a) << 32) | b;
}

// The 16-round MAC transformation of GOST 28147-89: every round ends with the
// swap, so the halves come out in their original places.
static inline __attribute__((always_inline)) uint64_t magma_mac16(const uint32_t* t,
                                                                  const uint32_t* k, uint64_t x) {
    uint32_t a = static_cast<uint32_t>(x);
    uint32_t b = static_cast<uint32_t>(x >> 32);
    MAGMA_FWD8(t, a, b, k);
    MAGMA_FWD8(t, a, b, k);
    return (static_cast<uint64_t>(b) << 32) | a;
}

// Encrypts n independent block values at once (n = 2 or 4). The rounds of the
// blocks interleave, so their table lookups overlap instead of waiting on one
// another: this is what makes the counter and ECB modes fast.
template <int N>
static inline __attribute__((always_inline)) void magma_encrypt_n(const uint32_t* t,
                                                                  const uint32_t* k, uint64_t* x) {
    uint32_t a[N], b[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        a[j] = static_cast<uint32_t>(x[j]);
        b[j] = static_cast<uint32_t>(x[j] >> 32);
    }
#pragma GCC unroll 32
    for (int r = 0; r < 32; r += 2) {
        const uint32_t ka = k[r < 24 ? (r & 7) : 7 - (r & 7)];
        const uint32_t kb = k[r < 24 ? ((r + 1) & 7) : 7 - ((r + 1) & 7)];
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) {
            b[j] ^= magma_f(t, a[j] + ka);
        }
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) {
            a[j] ^= magma_f(t, b[j] + kb);
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        x[j] = (static_cast<uint64_t>(a[j]) << 32) | b[j];
    }
}
