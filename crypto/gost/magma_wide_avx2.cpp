// The AVX2 form of the byte-sliced Magma of magma_sliced.h: thirty-two blocks
// at once, sixteen per 128-bit lane. Built with AVX2 (and only this unit);
// called only inside a SIMD section the glue granted, on processors that have
// AVX2 (magma_common.cpp asks).
#include "magmamgm.h"

#if ZORV_GOST_MGM_FAST

#include "magma_sliced.h"

using magma_sliced::v32u8;

uint32_t magma_ctr_chunks_avx2(const uint32_t k[8], uint32_t hi, uint32_t lo, uint8_t* p,
                               uint32_t chunks, int be) {
    return be ? magma_sliced::ctr_chunks<v32u8, true>(k, hi, lo, p, chunks)
              : magma_sliced::ctr_chunks<v32u8, false>(k, hi, lo, p, chunks);
}

#endif  // ZORV_GOST_MGM_FAST
