// The library's own view of the wide units (SSSE3 with PCLMULQDQ, AVX2): the
// path the modes take and the units' entry points. Only in builds that link
// the wide units (ZORV_GOST_SIMD; ZORV_GOST_AVX2 for the AVX2 unit). Every
// entry point runs only inside a SIMD section the glue granted.
#pragma once

#include <stdint.h>

// The path a mode with wide forms takes now: the one magma_force_path set,
// else the widest the processor has (MAGMA_PATH_TABLE, _SSSE3, _AVX2).
int32_t magma_selected_path(void);

// CTR over `chunks` runs of sixteen (SSSE3, 128 bytes) or thirty-two (AVX2,
// 256 bytes) blocks, counters hi : lo + i, in the library's byte order or,
// with be, in the standards'; the low half of the counter after them.
uint32_t magma_ctr_chunks_ssse3(const uint32_t k[8], uint32_t hi, uint32_t lo, uint8_t* p,
                                uint32_t chunks, int be);
uint32_t magma_ctr_chunks_avx2(const uint32_t k[8], uint32_t hi, uint32_t lo, uint8_t* p,
                               uint32_t chunks, int be);

// The MGM fast path's AVX2 form, with the values of magmamgm_aead_128_sse.
uint64_t magmamgm_aead_256_avx2(uint8_t* data, uint32_t len, const uint8_t* key,
                                const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                                uint8_t* tag, uint32_t encrypt);
