// Table-driven Magma modes of GOST R 34.13-2015 over the constant param-Z
// round table: the 64-bit MAC (CMAC), OFB, CTR and, outside the client's build,
// the variants in the standards' byte order and CTR-ACPKM.
//
// LE convention (the library's): a block is the little-endian value of its
// 8 bytes; the key is eight little-endian round keys, the first one first.
// BE convention (the standards' printed examples): a block is the big-endian
// value of its 8 bytes; the key is the standard's key string byte for byte.
// All functions work in place, keep no state and may run concurrently.
#pragma once

#include <stdint.h>

// The 64-bit CMAC of len bytes; writes its 8 bytes little-endian to out and
// returns the MAC value.
uint64_t magma_cmac(const uint8_t* key, const uint8_t* data, uint32_t len, uint8_t* out);

// OFB with the IV read little-endian from iv[0..7]; exactly len bytes change.
// Returns the last keystream block, or the IV value when len is 0.
uint64_t magma_ofb(const uint8_t* key, uint8_t* data, uint32_t len, const uint8_t* iv);

// CTR with the counter block hi:lo; only the low half counts (modulo 2^32).
// Exactly len bytes change.
void magma_ctr(uint32_t hi, uint32_t lo, const uint8_t* key, uint8_t* buf, int32_t len);

// Paths of the modes whose blocks are independent (CTR, CTR-ACPKM within
// each section, and magmamgm_aead, whose fast path takes the SSSE3 or the
// AVX2 form whole). Every path gives the same bytes. Where this build has the
// wide units (x86-64, not the client's build) and the glue grants a SIMD
// section (KERN_fpu_try_begin; hosted builds ask the processor), AUTO takes
// the AVX2 path (32 blocks at once) for runs of 256 bytes, then the SSSE3 path
// (16 blocks) for runs of 128, each where the processor has it; the rest, and
// everything elsewhere, takes the table path.
enum MagmaPath : int32_t {
    MAGMA_PATH_AUTO = 0,
    MAGMA_PATH_TABLE = 1,
    MAGMA_PATH_SSSE3 = 2,  // SSSE3 and PCLMULQDQ, no AVX2
    MAGMA_PATH_AVX2 = 3,
};

// Forces a path for tests and benchmarks, process-wide; AUTO undoes it. A
// forced wide path still runs only inside a granted SIMD section. 0, or -1
// (nothing changed) for a path this build or this processor lacks.
int32_t magma_force_path(int32_t path);

#if !ZORV_GOST_CLIENT
// The CMAC with BE data (LE key, or BE key): writes the MAC most significant
// byte first, returns those 8 bytes read little-endian.
uint64_t magma_cmac_msb_keylsb(const uint8_t* key, const uint8_t* data, uint32_t len, uint8_t* out);
uint64_t magma_cmac_msb(const uint8_t* key, const uint8_t* data, uint32_t len, uint8_t* out);

// CTR with BE data and LE key; counter = iv:0.
void magma_ctr_msb(uint32_t iv, const uint8_t* key, uint8_t* buf, int32_t len);

// CTR-ACPKM (R 1323565.1.017-2018) with BE key and data; counter = bswap(iv):0.
// The working key is renewed after every 1024 bytes (_tss: every 16 bytes);
// the caller's key is not changed.
void magma_ctracpkm_msb(uint32_t iv, const uint8_t* key, uint8_t* buf, int32_t len);
void magma_ctracpkm_msb_tss(uint32_t iv, const uint8_t* key, uint8_t* buf, int32_t len);
#endif
