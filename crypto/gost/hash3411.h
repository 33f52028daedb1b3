// GOST R 34.11-2012 (Streebog) with 256- and 512-bit results, HMAC over the
// 256-bit hash and the KDF_TREE_GOSTR3411_2012_256 key derivation.
//
// Byte order: every 512-bit quantity is held least significant byte first.
// A message is read in that order too (its first byte is the least
// significant byte of the first block), and results are written least
// significant byte first, so the hexadecimal strings printed in the
// standard's examples appear byte-reversed in the output buffers.
//
// Freestanding: no allocation, no library calls; all functions are
// re-entrant on distinct contexts.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Caller-owned hash context (324 bytes).
struct Hash3411Context {
    uint8_t step[64];   // added to N after each block: 512 while hashing
    uint8_t sigma[64];  // sum of all blocks modulo 2^512
    uint8_t N[64];      // number of message bits processed
    uint8_t h[64];      // chaining value
    uint8_t buf[64];    // message bytes not yet compressed
    uint32_t buffered;  // 0..63 bytes in buf
};

// 256-bit hash. Hash3411 adds len bytes (len < 0 adds nothing); any split of
// the message into calls gives the same result. Close writes 32 bytes and
// consumes the context: open it again before reuse.
void Hash3411Open(Hash3411Context* ctx);
void Hash3411(Hash3411Context* ctx, const void* data, int32_t len);
void Hash3411Close(Hash3411Context* ctx, uint8_t* out32);

// 512-bit hash: the same as above with a 64-byte result.
void Hash3411_512Open(Hash3411Context* ctx);
void Hash3411_512(Hash3411Context* ctx, const void* data, int32_t len);
void Hash3411_512Close(Hash3411Context* ctx, uint8_t* out64);

// The compression's paths: the table path every build has and, in the hosted
// x86-64 library on a processor with AVX-512 (F, BW, VBMI) and GFNI, the
// AVX-512 path. Both give the same bytes.
enum {
    HASH3411_PATH_AUTO = 0,  // the widest the processor has
    HASH3411_PATH_TABLE = 1,
    HASH3411_PATH_AVX512 = 2,
};

// Forces a path for tests and benchmarks, process-wide; AUTO undoes it. 0, or
// -1 (nothing changed) for a path this build or this processor lacks.
int32_t hash3411_force_path(int32_t path);

// HMAC (RFC 2104, 64-byte block) with the 256-bit hash and a 32-byte key over
// all len bytes of data.
void HMAC_GOSTR3411_2012_256(const uint8_t* key32, const void* data, uint32_t len, uint8_t* out32);

// KDF_TREE_GOSTR3411_2012_256: writes n blocks of 32 bytes to out, block i
// (from 1) being HMAC(key32, [i]_R || label || 0x00 || seed || [256 n]_2),
// where [i]_R is the last R bytes of i as a 32-bit big-endian number.
// Returns n; a counter width R outside 1..4 is refused (nothing written, 0).
int32_t KDF_TREE_GOSTR3411_2012_256(const uint8_t* key32, const uint8_t* label, uint8_t label_len,
                                    const uint8_t* seed, uint8_t seed_len, uint8_t R, uint8_t n,
                                    uint8_t* out);
