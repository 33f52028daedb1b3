// The AVX2 form of the wide units: the byte-sliced Magma of magma_sliced.h
// on thirty-two blocks at once, sixteen per 128-bit lane, for CTR and the MGM
// fast path. Built with AVX2 (and only this unit); called only inside a SIMD
// section the glue granted, on processors that have AVX2 (magma_common.cpp
// asks).
#include "magma_simd.h"

#if ZORV_GOST_MGM_FAST

#include "magma_wide.h"
#include "magmamgm_wide.h"

using magma_sliced::v32u8;

uint32_t magma_ctr_chunks_avx2(const uint32_t k[8], uint32_t hi, uint32_t lo, uint8_t* p,
                               uint32_t chunks, int be) {
    return be ? magma_sliced::ctr_chunks<v32u8, true>(k, hi, lo, p, chunks)
              : magma_sliced::ctr_chunks<v32u8, false>(k, hi, lo, p, chunks);
}

uint64_t magmamgm_aead_256_avx2(uint8_t* data, uint32_t len, const uint8_t* key,
                                const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                                uint8_t* tag, uint32_t encrypt) {
    return magma_sliced::mgm_aead<v32u8>(data, len, key, nonce, aad, aad_len, tag, encrypt);
}

#endif  // ZORV_GOST_MGM_FAST
