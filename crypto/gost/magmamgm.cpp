// Magma-MGM: the dispatcher, the table path and the processor test.

#include "magmamgm.h"

#include "gost_bytes.h"
#include "magma_common.h"
#include "magma_core.h"
#include "magmamgm_blocks.h"
#include "uzmake.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if ZORV_GOST_MGM_FAST
#include "magma_wide.h"
#endif

namespace {

constexpr uint64_t kNonceTopBit = uint64_t{1} << 63;

// a (x) b in GF(2^64) modulo x^64 + x^4 + x^3 + x + 1: shift-and-add over the
// bits of b from bit 0 upwards, without branches on the data.
inline uint64_t gf64_mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i) {
        r ^= a & (0 - ((b >> i) & 1));
        a = (a << 1) ^ (0x1b & (0 - (a >> 63)));
    }
    return r;
}

}  // namespace

void magma_mgm_ctr(const uint8_t* src, uint32_t len, uint8_t* dst, const uint8_t* key,
                   uint64_t y1) {
    const uint32_t* t = magma_get_UZ();
    uint32_t k[8];
    magma_key_le(k, key);
    const uint32_t full = len / 8;
    uint32_t i = 0;
    // Four counters at a time: their rounds interleave.
    for (; i + 4 <= full; i += 4) {
        uint64_t ks[4] = {mgm_add_lo(y1, i), mgm_add_lo(y1, i + 1), mgm_add_lo(y1, i + 2),
                          mgm_add_lo(y1, i + 3)};
        magma_encrypt_n<4>(t, k, ks);
        for (int j = 0; j < 4; ++j) {
            gost_store64le(dst + 8 * (i + j), gost_load64le(src + 8 * (i + j)) ^ ks[j]);
        }
    }
    for (; i < full; ++i) {
        gost_store64le(dst + 8 * i,
                       gost_load64le(src + 8 * i) ^ magma_encrypt64(t, k, mgm_add_lo(y1, i)));
    }
    const uint32_t r = len % 8;
    if (r != 0) {
        const uint64_t ks = magma_encrypt64(t, k, mgm_add_lo(y1, full));
        // The r most significant keystream bytes, lowest first.
        for (uint32_t j = 0; j < r; ++j) {
            dst[8 * full + j] = src[8 * full + j] ^ static_cast<uint8_t>(ks >> (8 * (8 - r + j)));
        }
    }
}

void magma_mgm_gmac(const uint8_t* data, uint32_t len, const uint8_t* key, uint64_t z,
                    uint64_t* sum) {
    const uint32_t* t = magma_get_UZ();
    uint32_t k[8];
    magma_key_le(k, key);
    const uint32_t full = len / 8;
    uint64_t s = *sum;
    uint32_t i = 0;
    for (; i + 4 <= full; i += 4) {
        uint64_t h[4] = {mgm_add_hi(z, i), mgm_add_hi(z, i + 1), mgm_add_hi(z, i + 2),
                         mgm_add_hi(z, i + 3)};
        magma_encrypt_n<4>(t, k, h);
        for (int j = 0; j < 4; ++j) {
            s ^= gf64_mul(h[j], gost_load64le(data + 8 * (i + j)));
        }
    }
    for (; i < full; ++i) {
        s ^= gf64_mul(magma_encrypt64(t, k, mgm_add_hi(z, i)), gost_load64le(data + 8 * i));
    }
    const uint32_t r = len % 8;
    if (r != 0) {
        s ^= gf64_mul(magma_encrypt64(t, k, mgm_add_hi(z, full)),
                      mgm_partial_block(data + 8 * full, r));
    }
    *sum = s;
}

int32_t magmamgm_aead(const uint8_t* key, uint8_t* data, uint32_t len, const uint8_t* nonce,
                      const uint8_t* aad, uint32_t aad_len, uint8_t* tag, uint32_t encrypt) {
    if (len > MAGMA_MGM_MAX_LEN || aad_len > MAGMA_MGM_MAX_LEN) {
        return -1;
    }
#if ZORV_GOST_MGM_FAST
    const int32_t path = magma_selected_path();
    if (path != MAGMA_PATH_TABLE && KERN_fpu_try_begin()) {
#if ZORV_GOST_AVX2
        if (path == MAGMA_PATH_AVX2) {
            magmamgm_aead_256_avx2(data, len, key, nonce, aad, aad_len, tag, encrypt);
        } else
#endif
        {
            magmamgm_aead_128_sse(data, len, key, nonce, aad, aad_len, tag, encrypt);
        }
        KERN_fpu_end();
        return 0;
    }
#endif
    const uint32_t* t = magma_get_UZ();
    uint32_t k[8];
    magma_key_le(k, key);
    const uint64_t n = gost_load64le(nonce);
    const uint64_t y1 = magma_encrypt64(t, k, n & ~kNonceTopBit);
    const uint64_t z1 = magma_encrypt64(t, k, n | kNonceTopBit);

    uint64_t s = 0;
    if (aad_len != 0) {
        magma_mgm_gmac(aad, aad_len, key, z1, &s);
    }
    // The data's counters follow those of the associated data; the length
    // block takes the one after the data's.
    const uint64_t zd = mgm_add_hi(z1, (aad_len + 7) / 8);
    const uint64_t lengths = (static_cast<uint64_t>(aad_len * 8) << 32) | (len * 8);
    s ^= gf64_mul(magma_encrypt64(t, k, mgm_add_hi(zd, (len + 7) / 8)), lengths);

    if (len != 0) {
        if (encrypt) {
            magma_mgm_ctr(data, len, data, key, y1);
            magma_mgm_gmac(data, len, key, zd, &s);
        } else {
            magma_mgm_gmac(data, len, key, zd, &s);
            magma_mgm_ctr(data, len, data, key, y1);
        }
    }
    gost_store64le(tag, magma_encrypt64(t, k, s));
    return 0;
}

int magma_support_fast_MGM() {
#if ZORV_GOST_MGM_FAST
    unsigned int eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return 0;
    }
    return magma_fast_MGM_ecx(ecx);
#else
    return 0;
#endif
}

#if ZORV_GOST_MGM_FAST && !ZORV_FREESTANDING
// Hosted stand-in for the glue's SIMD section: user space may always use the
// vector registers, so the section is granted wherever the processor has the
// fast path. Weak, so that a glue layer linked into the program replaces it.
extern "C" __attribute__((weak)) int KERN_fpu_try_begin(void) {
    static int answer = -1;  // -1 until the processor has been asked
    int a = __atomic_load_n(&answer, __ATOMIC_RELAXED);
    if (a < 0) {
        a = magma_support_fast_MGM();
        __atomic_store_n(&answer, a, __ATOMIC_RELAXED);
    }
    return a;
}

extern "C" __attribute__((weak)) void KERN_fpu_end(void) {}
#endif
