// The hash unit's view of its AVX-512 path (hosted x86-64 library only,
// ZORV_GOST_AVX512).
#pragma once

#include <stdint.h>

// Compresses nblocks 64-byte blocks of data into the chaining value h, the
// first block with the bit count n, each next one with 512 more; h and n are
// eight little-endian words. The block sum and the final count stay the
// caller's. Needs AVX-512 F, BW and VBMI with GFNI.
void hash3411_blocks_avx512(uint64_t* h, const uint64_t* n, const uint8_t* data, uint32_t nblocks);
