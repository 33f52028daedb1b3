// Magma-MGM: the Multilinear Galois Mode of R 1323565.1.026-2019 over the
// Magma block cipher (param-Z S-box) with a 64-bit tag.
//
// Byte order is the library's: a block is the little-endian value of its
// 8 bytes, bit i of that value is the coefficient of x^i in GF(2^64) modulo
// x^64 + x^4 + x^3 + x + 1, and the key is eight little-endian round keys.
// A final partial block of r bytes enters the MAC with its bytes at the most
// significant end and takes the r most significant keystream bytes.
//
// Two paths give the same bytes for every input: a table path on the scalar
// Magma core, and a fast path that computes sixteen blocks at once with
// SSSE3 and PCLMULQDQ. The fast path runs only inside a SIMD section that the
// kernel glue grants; the desktop client's build has no fast path.
#pragma once

#include <stdint.h>

#include "magma_simd.h"

// Encrypts (encrypt != 0) or decrypts (encrypt == 0) len bytes of data in
// place and writes the 8-byte tag. The MAC is always taken over the
// ciphertext; the caller compares the tag. nonce is 8 bytes, its top bit
// (bit 7 of byte 7) is ignored. data and aad are not touched when their
// length is 0 and may then be null. 0 when done; -1, with data and tag not
// touched and the glue not asked, when len or aad_len is 2^29 or more (their
// bit lengths would not fit the 32-bit halves of the length block).
int32_t magmamgm_aead(const uint8_t* key, uint8_t* data, uint32_t len, const uint8_t* nonce,
                      const uint8_t* aad, uint32_t aad_len, uint8_t* tag, uint32_t encrypt);

// The largest len and aad_len magmamgm_aead takes.
enum : uint32_t { MAGMA_MGM_MAX_LEN = (uint32_t{1} << 29) - 1 };

// The two passes of the table path.
// dst = src XOR keystream; block k uses E(Y1 with its low half + k mod 2^32).
// src and dst may be the same buffer.
void magma_mgm_ctr(const uint8_t* src, uint32_t len, uint8_t* dst, const uint8_t* key, uint64_t y1);
// *sum ^= E(Z_k) (x) C_k over the MAC blocks of len bytes, Z_0 = z and Z_k
// the high half of z plus k mod 2^32.
void magma_mgm_gmac(const uint8_t* data, uint32_t len, const uint8_t* key, uint64_t z,
                    uint64_t* sum);

// 1 when the processor has PCLMULQDQ and SSSE3 (CPUID leaf 1, ECX bits 1
// and 9), else 0; always 0 in the desktop client's build.
int magma_support_fast_MGM();

#if ZORV_GOST_MGM_FAST
// The fast path, with the values of magmamgm_aead; returns the tag, which it
// also writes to tag. Only inside a granted SIMD section.
uint64_t magmamgm_aead_128_sse(uint8_t* data, uint32_t len, const uint8_t* key,
                               const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                               uint8_t* tag, uint32_t encrypt);

// E(block) under key, computed with MAGMA_sbox_4k.
uint64_t magmaencrypt_ni(uint64_t block, const uint8_t* key);
#endif
