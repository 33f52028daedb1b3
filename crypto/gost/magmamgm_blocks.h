// Block helpers that both MGM paths share: the counters' 32-bit halves and
// the MAC value of a final partial block.
#pragma once

#include <stdint.h>

// The counter of block k: Y counts in the low half, Z in the high half, each
// modulo 2^32 without touching the other half.
static inline __attribute__((always_inline)) uint64_t mgm_add_lo(uint64_t v, uint32_t k) {
    return (v & 0xFFFFFFFF00000000u) | static_cast<uint32_t>(static_cast<uint32_t>(v) + k);
}

static inline __attribute__((always_inline)) uint64_t mgm_add_hi(uint64_t v, uint32_t k) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(v >> 32) + k) << 32) |
           static_cast<uint32_t>(v);
}

// The MAC value of a final partial block of r (1..7) bytes: their
// little-endian value moved to the most significant end.
static inline uint64_t mgm_partial_block(const uint8_t* p, uint32_t r) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < r; ++i) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v << (64 - 8 * r);
}
