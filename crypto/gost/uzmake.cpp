// S-box forms, their conversions and the S-box tables of the system.
#include "uzmake.h"

namespace {

inline uint32_t rol32(uint32_t v, unsigned r) {
    r &= 31;
    return r ? (v << r) | (v >> (32 - r)) : v;
}

// Claimed by the one caller that fills magmauz; magma_UZ_inited tells the
// others when the table is complete.
uint32_t magmauz_filling = 0;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield" ::: "memory");
#endif
}

}  // namespace

void MAKEUZ4K(uint32_t* table_out, const uint8_t* sbox128) {
    for (unsigned k = 0; k < 4; ++k) {
        const uint8_t* hi_row = sbox128 + 32 * k;
        const uint8_t* lo_row = hi_row + 16;
        const unsigned r = 11 + 8 * k;
        for (unsigned hi = 0; hi < 16; ++hi) {
            for (unsigned lo = 0; lo < 16; ++lo) {
                const uint32_t v = (static_cast<uint32_t>(hi_row[hi]) << 4) | lo_row[lo];
                table_out[256 * k + 16 * hi + lo] = rol32(v, r);
            }
        }
    }
}

void MAKECOMPRUZ(uint8_t* packed_out, const uint8_t* sbox128) {
    for (unsigned j = 0; j < 16; ++j) {
        for (unsigned k = 0; k < 4; ++k) {
            packed_out[4 * j + k] =
                static_cast<uint8_t>((sbox128[32 * k + j] << 4) | sbox128[32 * k + 16 + j]);
        }
    }
}

void PrepareUz(uint32_t* table_out, const uint8_t* packed64) {
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned x = 0; x < 256; ++x) {
            const uint32_t s =
                (packed64[4 * (x >> 4) + k] & 0xF0u) | (packed64[4 * (x & 15) + k] & 0x0Fu);
            table_out[256 * k + x] = rol32(s << (8 * k), 11);
        }
    }
}

void PrepareUZ(uint32_t* table_out, const uint8_t* packed64) {
    PrepareUz(table_out, packed64);
}

uint8_t TestAssembledUz(const uint8_t* packed64) {
    uint8_t tally[16] = {};
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned j = 0; j < 16; ++j) {
            const uint8_t b = packed64[4 * j + k];
            tally[b & 15] |= static_cast<uint8_t>(1u << k);
            tally[b >> 4] |= static_cast<uint8_t>(1u << (k + 4));
        }
    }
    for (unsigned v = 0; v < 16; ++v) {
        if (tally[v] != 0xFF) {
            return 1;
        }
    }
    return 0;
}

const uint32_t* magma_get_UZ() {
    if (__atomic_load_n(&magma_UZ_inited, __ATOMIC_ACQUIRE) == 1) {
        return magmauz;
    }
    uint32_t expected = 0;
    if (__atomic_compare_exchange_n(&magmauz_filling, &expected, 1, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        PrepareUz(magmauz, magmauz_cmpr);
        __atomic_store_n(&magma_UZ_inited, 1, __ATOMIC_RELEASE);
    } else {
        while (__atomic_load_n(&magma_UZ_inited, __ATOMIC_ACQUIRE) != 1) {
            cpu_relax();
        }
    }
    return magmauz;
}

// ---- Tables ---------------------------------------------------------------

// Both tables are constant-initialised from kMagmaSboxZPacked: the
// initialisers below list every element as a constant expression.
#define GOST_ELEMS4(f, i) f(i), f((i) + 1), f((i) + 2), f((i) + 3)
#define GOST_ELEMS16(f, i) \
    GOST_ELEMS4(f, i), GOST_ELEMS4(f, (i) + 4), GOST_ELEMS4(f, (i) + 8), GOST_ELEMS4(f, (i) + 12)
#define GOST_ELEMS64(f, i)                                                   \
    GOST_ELEMS16(f, i), GOST_ELEMS16(f, (i) + 16), GOST_ELEMS16(f, (i) + 32), \
        GOST_ELEMS16(f, (i) + 48)
#define GOST_ELEMS256(f, i)                                                     \
    GOST_ELEMS64(f, i), GOST_ELEMS64(f, (i) + 64), GOST_ELEMS64(f, (i) + 128), \
        GOST_ELEMS64(f, (i) + 192)
#define GOST_ELEMS1024(f, i)                                                      \
    GOST_ELEMS256(f, i), GOST_ELEMS256(f, (i) + 256), GOST_ELEMS256(f, (i) + 512), \
        GOST_ELEMS256(f, (i) + 768)

#define GOST_PACKED_Z(i) kMagmaSboxZPacked[i]
#define GOST_ROUND_Z(i) gost_round_table_word(kMagmaSboxZPacked, (i) / 256, (i) % 256)

const uint8_t magmauz_cmpr[GOST_SBOX_PACKED_SIZE] = {GOST_ELEMS64(GOST_PACKED_Z, 0)};

alignas(64) const uint32_t MAGMA_sbox_4k[GOST_ROUND_TABLE_WORDS] = {
    GOST_ELEMS1024(GOST_ROUND_Z, 0)};

#undef GOST_ROUND_Z
#undef GOST_PACKED_Z
#undef GOST_ELEMS1024
#undef GOST_ELEMS256
#undef GOST_ELEMS64
#undef GOST_ELEMS16
#undef GOST_ELEMS4

alignas(64) uint32_t magmauz[GOST_ROUND_TABLE_WORDS];
uint32_t magma_UZ_inited = 0;

// GOST R 34.11-94 test parameter set (RFC 5831), rows K2, K1, K4, K3, K6, K5, K8, K7.
const uint8_t domuz_v[GOST_SBOX_UNPACKED_SIZE] = {
    14, 11, 4,  12, 6, 13, 15, 10, 2,  3,  8,  1,  0,  7,  5,  9,  4, 10, 9,  2,  13, 8,
    0,  14, 6,  11, 1, 12, 7,  15, 5,  3,  7,  13, 10, 1,  0,  8,  9, 15, 14, 4,  6,  12,
    11, 2,  5,  3,  5, 8,  1,  13, 10, 3,  4,  2,  14, 15, 12, 7,  6, 0,  9,  11, 4,  11,
    10, 0,  7,  2,  1, 13, 3,  6,  8,  5,  9,  12, 15, 14, 6,  12, 7, 1,  5,  15, 13, 8,
    4,  10, 9,  14, 0, 3,  11, 2,  1,  15, 13, 0,  5,  7,  10, 4,  9, 2,  3,  14, 6,  11,
    8,  12, 13, 11, 4, 1,  3,  15, 5,  9,  0,  10, 14, 7,  6,  8,  2, 12,
};

const uint8_t compdomuz_v[GOST_SBOX_UNPACKED_SIZE] = {
    14, 11, 4,  12, 6, 13, 15, 10, 2,  3,  8,  1,  0,  7,  5,  9,  4, 10, 9,  2,  13, 8,
    0,  14, 6,  11, 1, 12, 7,  15, 5,  3,  7,  13, 10, 1,  0,  8,  9, 15, 14, 4,  6,  12,
    11, 2,  5,  3,  5, 8,  1,  13, 10, 3,  4,  2,  14, 15, 12, 7,  6, 0,  9,  11, 4,  11,
    10, 0,  7,  2,  1, 13, 3,  6,  8,  5,  9,  12, 15, 14, 6,  12, 7, 1,  5,  15, 13, 8,
    4,  10, 9,  14, 0, 3,  11, 2,  1,  15, 13, 0,  5,  7,  10, 4,  9, 2,  3,  14, 6,  11,
    8,  12, 13, 11, 4, 1,  3,  15, 5,  9,  0,  10, 14, 7,  6,  8,  2, 12,
};

// The system's own S-boxes. Each row is a permutation of 0..15 drawn by a
// Fisher-Yates shuffle (i = 15 down to 1, j = next() % (i + 1)) from SplitMix64
// seeded with the 64-bit FNV-1a hash of the table's name ("f2009uz_v",
// "compf2005uz_v", "compolduz_v"); the GOST tests regenerate them this way.
// f2009uz_v keys the hash tool's stored GOST R 34.11-94 values: never change it.
const uint8_t f2009uz_v[GOST_SBOX_UNPACKED_SIZE] = {
    0, 3,  2,  1,  13, 11, 7,  14, 8,  4,  15, 10, 12, 6,  5,  9, 1,  2,  11, 6,  14, 4,
    9, 3,  10, 7,  13, 5,  15, 12, 0,  8,  13, 14, 12, 11, 4,  5, 0,  15, 8,  7,  2,  3,
    1, 10, 9,  6,  1,  7,  12, 11, 2,  9,  3,  8,  0,  5,  10, 6, 15, 4,  14, 13, 4,  13,
    2, 0,  7,  14, 12, 1,  9,  6,  10, 15, 8,  5,  11, 3,  2,  0, 11, 1,  14, 9,  7,  5,
    6, 10, 12, 3,  4,  15, 13, 8,  14, 7,  3,  5,  10, 4,  1,  2, 0,  15, 12, 9,  6,  11,
    8, 13, 9,  6,  13, 7,  3,  8,  12, 10, 15, 4,  11, 0,  5,  2, 14, 1,
};

const uint8_t compf2005uz_v[GOST_SBOX_UNPACKED_SIZE] = {
    12, 11, 9,  7,  15, 1, 3,  0,  8,  6,  10, 4,  14, 13, 5,  2,  4,  2,  8,  12, 14, 9,
    1,  11, 15, 10, 13, 5, 3,  0,  6,  7,  5,  11, 10, 0,  1,  13, 4,  6,  12, 7,  9,  2,
    8,  3,  15, 14, 0,  4, 2,  7,  11, 12, 10, 13, 5,  8,  3,  15, 6,  1,  14, 9,  10, 0,
    5,  13, 12, 9,  3,  4, 15, 6,  8,  14, 11, 2,  1,  7,  5,  9,  8,  13, 15, 7,  2,  1,
    0,  4,  14, 10, 3,  6, 12, 11, 5,  9,  6,  1,  4,  7,  11, 10, 13, 14, 8,  2,  12, 3,
    0,  15, 12, 7,  1,  5, 6,  9,  10, 2,  15, 11, 0,  8,  3,  4,  13, 14,
};

const uint8_t compolduz_v[GOST_SBOX_UNPACKED_SIZE] = {
    2,  12, 14, 4,  9,  0,  6,  13, 5,  10, 8,  1,  7,  11, 3,  15, 13, 9,  14, 11, 5,  3,
    8,  10, 7,  0,  2,  1,  4,  12, 6,  15, 5,  11, 12, 2,  0,  9,  1,  4,  15, 3,  8,  10,
    14, 13, 6,  7,  9,  2,  6,  11, 15, 14, 8,  0,  4,  5,  12, 10, 13, 3,  1,  7,  15, 4,
    6,  1,  2,  8,  0,  12, 14, 7,  9,  10, 3,  5,  13, 11, 0,  9,  10, 5,  12, 1,  2,  8,
    7,  4,  11, 13, 15, 6,  14, 3,  4,  1,  11, 2,  9,  5,  10, 13, 0,  15, 8,  12, 6,  14,
    7,  3,  13, 7,  6,  5,  2,  11, 15, 0,  9,  12, 4,  1,  3,  8,  10, 14,
};

alignas(64) uint32_t domuz[GOST_ROUND_TABLE_WORDS];
alignas(64) uint32_t f2009uz[GOST_ROUND_TABLE_WORDS];
uint8_t compdomuz[GOST_SBOX_PACKED_SIZE];
uint8_t compf2005uz[GOST_SBOX_PACKED_SIZE];
uint8_t compolduz[GOST_SBOX_PACKED_SIZE];

const uint32_t* bukuz = domuz;
const uint32_t* randomizeruz = f2009uz;
