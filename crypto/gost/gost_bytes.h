// Byte-order helpers of the GOST library. The library reads and writes its
// blocks, keys and counters through these, so that it builds the same way
// hosted and freestanding (no C library beyond the compiler's own builtins).
#pragma once

#include <stddef.h>
#include <stdint.h>

static inline uint32_t gost_load32le(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

static inline uint64_t gost_load64le(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

static inline void gost_store32le(uint8_t* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    __builtin_memcpy(p, &v, 4);
}

static inline void gost_store64le(uint8_t* p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    __builtin_memcpy(p, &v, 8);
}

static inline uint32_t gost_load32be(const uint8_t* p) {
    return __builtin_bswap32(gost_load32le(p));
}

static inline uint64_t gost_load64be(const uint8_t* p) {
    return __builtin_bswap64(gost_load64le(p));
}

static inline void gost_store64be(uint8_t* p, uint64_t v) {
    gost_store64le(p, __builtin_bswap64(v));
}

// XORs the first n (at most 8) bytes of the little-endian bytes of ks into p.
static inline void gost_xor_tail_le(uint8_t* p, uint64_t ks, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        p[i] ^= static_cast<uint8_t>(ks >> (8 * i));
    }
}

// XORs the first n (at most 8) bytes of the big-endian bytes of ks into p.
static inline void gost_xor_tail_be(uint8_t* p, uint64_t ks, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        p[i] ^= static_cast<uint8_t>(ks >> (56 - 8 * i));
    }
}

// Clears key material in a way the compiler does not drop as a dead store.
static inline void gost_wipe(void* p, size_t n) {
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) {
        *v++ = 0;
    }
}
