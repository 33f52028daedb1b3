// S-boxes of GOST 28147-89 / Magma: their three forms, the conversions between
// them and the tables the system carries.
//
// Forms:
//   unpacked  128 bytes, 8 rows of 16 values 0..15; row 2k substitutes the high
//             nibble and row 2k+1 the low nibble of byte k of the round input
//             (byte 0 the least significant), i.e. rows K2,K1,K4,K3,K6,K5,K8,K7
//             in the standards' numbering.
//   packed    64 bytes; byte 4j+k = K(2k+2)[j] << 4 | K(2k+1)[j].
//   round     1024 32-bit words (4096 bytes): sub-tables T0..T3 of 256 words,
//   table     Tk[x] = ROL32(S_k(x) << 8k, 11), S_k the byte substitution of
//             byte position k.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Sizes of the three forms.
enum : size_t {
    GOST_SBOX_UNPACKED_SIZE = 128,
    GOST_SBOX_PACKED_SIZE = 64,
    GOST_ROUND_TABLE_WORDS = 1024,
};

// Expands an unpacked S-box into a round table. Values are used as they are.
void MAKEUZ4K(uint32_t* table_out, const uint8_t* sbox128);

// Packs an unpacked S-box into the 64-byte form.
void MAKECOMPRUZ(uint8_t* packed_out, const uint8_t* sbox128);

// Expands a packed S-box into a round table (nibbles masked). PrepareUZ is the
// same operation under its second name.
void PrepareUz(uint32_t* table_out, const uint8_t* packed64);
void PrepareUZ(uint32_t* table_out, const uint8_t* packed64);

// 0 when each of the eight nibble substitutions of the packed S-box is a
// permutation of 0..15, 1 otherwise.
uint8_t TestAssembledUz(const uint8_t* packed64);

// The param-Z round table `magmauz`, expanded from `magmauz_cmpr` on first use.
// Safe to call from several threads: the first caller fills the table, the
// others wait until it is complete. Call it once at start in contexts that must
// not wait.
const uint32_t* magma_get_UZ();

// id-tc26-gost-28147-param-Z (GOST R 34.12-2015), packed: the one text of
// this S-box. magmauz_cmpr, MAGMA_sbox_4k and the fast path's nibble tables
// are all computed from it.
constexpr uint8_t kMagmaSboxZPacked[GOST_SBOX_PACKED_SIZE] = {
    0x6c, 0xcb, 0x57, 0x18, 0x84, 0x83, 0xdf, 0x7e, 0x26, 0x25, 0xf5, 0xe2, 0x32, 0x18, 0x6a, 0xd5,
    0x9a, 0xd2, 0x98, 0x06, 0xa5, 0x4f, 0x21, 0x59, 0x5b, 0xfa, 0xc6, 0x81, 0xc9, 0x6d, 0xad, 0x3c,
    0x1e, 0x7e, 0xb0, 0x4f, 0xe8, 0x01, 0x79, 0xf4, 0x4d, 0xa7, 0x83, 0xab, 0x77, 0x54, 0x1e, 0x60,
    0xb0, 0x3c, 0x4b, 0x9d, 0xd3, 0xe9, 0x34, 0xca, 0x0f, 0x96, 0xe2, 0xb3, 0xf1, 0xb0, 0x0c, 0x27,
};

// Nibble i of a round input (nibble 0 the least significant) as a packed
// S-box substitutes it: the low nibble of byte k through the low halves, the
// high nibble through the high halves of bytes 4v+k.
constexpr uint8_t gost_sbox_nibble(const uint8_t* packed64, unsigned i, unsigned v) {
    const uint8_t b = packed64[4 * v + i / 2];
    return static_cast<uint8_t>(i % 2 == 0 ? b & 0x0F : b >> 4);
}

// Word x of sub-table k of the round table of a packed S-box (PrepareUz).
constexpr uint32_t gost_round_table_word(const uint8_t* packed64, unsigned k, unsigned x) {
    const uint32_t s = static_cast<uint32_t>(gost_sbox_nibble(packed64, 2 * k + 1, x >> 4) << 4 |
                                             gost_sbox_nibble(packed64, 2 * k, x & 15))
                       << (8 * k);
    return (s << 11) | (s >> 21);
}

// id-tc26-gost-28147-param-Z, packed.
extern const uint8_t magmauz_cmpr[GOST_SBOX_PACKED_SIZE];
// The same S-box as a constant round table; the table-driven modes use it.
extern const uint32_t MAGMA_sbox_4k[GOST_ROUND_TABLE_WORDS];
// The param-Z round table filled by magma_get_UZ, and its flag (1 when filled).
extern uint32_t magmauz[GOST_ROUND_TABLE_WORDS];
extern uint32_t magma_UZ_inited;

// Unpacked S-boxes the system carries.
// The test parameter set of GOST R 34.11-94 (RFC 5831), twice.
extern const uint8_t domuz_v[GOST_SBOX_UNPACKED_SIZE];
extern const uint8_t compdomuz_v[GOST_SBOX_UNPACKED_SIZE];
// The system's own S-boxes; f2009uz_v is the S-box of the hash tool's
// GOST R 34.11-94 mode, so its values must never change.
extern const uint8_t f2009uz_v[GOST_SBOX_UNPACKED_SIZE];
extern const uint8_t compf2005uz_v[GOST_SBOX_UNPACKED_SIZE];
extern const uint8_t compolduz_v[GOST_SBOX_UNPACKED_SIZE];

// Tables expanded or packed from the S-boxes above by their users at start
// (the kernel core's filter start, the client's key generation, the hash tool).
extern uint32_t domuz[GOST_ROUND_TABLE_WORDS];
extern uint32_t f2009uz[GOST_ROUND_TABLE_WORDS];
extern uint8_t compdomuz[GOST_SBOX_PACKED_SIZE];
extern uint8_t compf2005uz[GOST_SBOX_PACKED_SIZE];
extern uint8_t compolduz[GOST_SBOX_PACKED_SIZE];

// Round tables of the buffer ciphering and of the random generator; they point
// at domuz and f2009uz until their users set them.
extern const uint32_t* bukuz;
extern const uint32_t* randomizeruz;
