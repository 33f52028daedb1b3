// Magma-MGM fast path and the sixteen-block CTR of the modes with
// independent blocks: the byte-sliced Magma of magma_sliced.h in SSE
// registers, the field products with PCLMULQDQ. Built with SSSE3 and
// PCLMULQDQ; runs only inside a SIMD section granted by the kernel glue.

#include "magmamgm.h"

#if ZORV_GOST_MGM_FAST

#include "magma_core.h"
#include "magma_wide.h"
#include "magmamgm_wide.h"

using magma_sliced::v16u8;

uint32_t magma_ctr_chunks_ssse3(const uint32_t k[8], uint32_t hi, uint32_t lo, uint8_t* p,
                                uint32_t chunks, int be) {
    return be ? magma_sliced::ctr_chunks<v16u8, true>(k, hi, lo, p, chunks)
              : magma_sliced::ctr_chunks<v16u8, false>(k, hi, lo, p, chunks);
}

uint64_t magmaencrypt_ni(uint64_t block, const uint8_t* key) {
    uint32_t k[8];
    magma_key_le(k, key);
    return magma_sliced::encrypt1(k, block);
}

uint64_t magmamgm_aead_128_sse(uint8_t* data, uint32_t len, const uint8_t* key,
                               const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                               uint8_t* tag, uint32_t encrypt) {
    return magma_sliced::mgm_aead<v16u8>(data, len, key, nonce, aad, aad_len, tag, encrypt);
}

#endif  // ZORV_GOST_MGM_FAST
