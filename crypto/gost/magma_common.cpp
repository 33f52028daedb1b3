// Table-driven Magma modes over the constant param-Z round table.
#include "magma_common.h"

#include "magma_core.h"
#include "magma_simd.h"
#include "uzmake.h"

#if ZORV_GOST_SIMD
#include <cpuid.h>

#include "magma_wide.h"
#endif

namespace {

const uint32_t* const kTable = MAGMA_sbox_4k;

// The path magma_force_path set (MagmaPath).
int32_t forced_path = MAGMA_PATH_AUTO;

#if ZORV_GOST_SIMD
// The widest path the processor has: MAGMA_PATH_TABLE, _SSSE3 or _AVX2.
// The SSSE3 unit also multiplies with PCLMULQDQ (CPUID 1, ECX bits 9 and 1).
// AVX2 needs the instructions (CPUID 7, EBX bit 5) and the system saving the
// YMM registers (CPUID 1, ECX bits 27 and 28; XCR0 bits 1 and 2).
int32_t processor_path() {
    static int32_t known = 0;  // 0 until the processor has been asked
    int32_t path = __atomic_load_n(&known, __ATOMIC_RELAXED);
    if (path != 0) {
        return path;
    }
    unsigned int eax, ebx, ecx, edx;
    path = MAGMA_PATH_TABLE;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && magma_fast_MGM_ecx(ecx)) {
        path = MAGMA_PATH_SSSE3;
#if ZORV_GOST_AVX2
        const unsigned int osxsave_avx = (1u << 27) | (1u << 28);
        if ((ecx & osxsave_avx) == osxsave_avx) {
            unsigned int xcr0_lo, xcr0_hi;
            __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
            if ((xcr0_lo & 6u) == 6u && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) &&
                (ebx & (1u << 5)) != 0) {
                path = MAGMA_PATH_AVX2;
            }
        }
#endif
    }
    __atomic_store_n(&known, path, __ATOMIC_RELAXED);
    return path;
}
#endif

inline __attribute__((always_inline)) uint64_t encrypt(const uint32_t* k, uint64_t x) {
    return magma_encrypt64(kTable, k, x);
}

// Block values in the LE or the BE convention.
template <bool kBe>
inline uint64_t load_block(const uint8_t* p) {
    return kBe ? gost_load64be(p) : gost_load64le(p);
}

template <bool kBe>
inline void store_block(uint8_t* p, uint64_t v) {
    if (kBe) {
        gost_store64be(p, v);
    } else {
        gost_store64le(p, v);
    }
}

template <bool kBe>
inline void xor_tail(uint8_t* p, uint64_t ks, uint32_t n) {
    if (kBe) {
        gost_xor_tail_be(p, ks, n);
    } else {
        gost_xor_tail_le(p, ks, n);
    }
}

// Doubling in GF(2^64) with the polynomial x^64 + x^4 + x^3 + x + 1.
inline uint64_t dbl(uint64_t v) {
    return (v << 1) ^ ((0 - (v >> 63)) & 0x1B);
}

// The 64-bit CMAC of GOST R 34.13-2015 with data blocks in the given order.
template <bool kBe>
uint64_t cmac(const uint32_t* k, const uint8_t* data, uint32_t len) {
    uint64_t c = 0;
    uint32_t r = len;
    if (len > 8) {
        const uint32_t chained = (len - 1) / 8;
        for (uint32_t i = 0; i < chained; ++i, data += 8) {
            c = encrypt(k, c ^ load_block<kBe>(data));
        }
        r = len - 8 * chained;
    }
    const uint64_t k1 = dbl(encrypt(k, 0));
    uint64_t last;
    if (r == 8) {
        last = load_block<kBe>(data) ^ k1;
    } else {
        // The r bytes as an 8r-bit number in the top bits, then a single 1 bit.
        uint64_t d = 0;
        for (uint32_t i = 0; i < r; ++i) {
            d |= static_cast<uint64_t>(data[i]) << (kBe ? 8 * (r - 1 - i) : 8 * i);
        }
        const uint64_t pad = (r != 0 ? d << (64 - 8 * r) : 0) | (uint64_t{1} << (63 - 8 * r));
        last = pad ^ dbl(k1);
    }
    return encrypt(k, c ^ last);
}

// Counter mode over len bytes: block i is XORed with E(hi : lo + i). Returns
// the counter's low half after the last block.
template <bool kBe>
uint32_t ctr(const uint32_t* k, uint32_t hi, uint32_t lo, uint8_t* p, uint32_t len) {
#if ZORV_GOST_SIMD
    if (len >= 128) {
        const int32_t path = magma_selected_path();
        if (path != MAGMA_PATH_TABLE && KERN_fpu_try_begin()) {
#if ZORV_GOST_AVX2
            if (path == MAGMA_PATH_AVX2 && len >= 256) {
                const uint32_t chunks = len / 256;
                lo = magma_ctr_chunks_avx2(k, hi, lo, p, chunks, kBe ? 1 : 0);
                p += 256 * chunks;
                len -= 256 * chunks;
            }
#endif
            if (len >= 128) {
                const uint32_t chunks = len / 128;
                lo = magma_ctr_chunks_ssse3(k, hi, lo, p, chunks, kBe ? 1 : 0);
                p += 128 * chunks;
                len -= 128 * chunks;
            }
            KERN_fpu_end();
        }
    }
#endif
    const uint64_t top = static_cast<uint64_t>(hi) << 32;
    for (; len >= 32; len -= 32, p += 32) {
        uint64_t ks[4] = {top | lo, top | static_cast<uint32_t>(lo + 1),
                          top | static_cast<uint32_t>(lo + 2), top | static_cast<uint32_t>(lo + 3)};
        lo += 4;
        magma_encrypt_n<4>(kTable, k, ks);
        for (int i = 0; i < 4; ++i) {
            store_block<kBe>(p + 8 * i, load_block<kBe>(p + 8 * i) ^ ks[i]);
        }
    }
    for (; len >= 8; len -= 8, p += 8) {
        store_block<kBe>(p, load_block<kBe>(p) ^ encrypt(k, top | lo++));
    }
    if (len != 0) {
        xor_tail<kBe>(p, encrypt(k, top | lo++), len);
    }
    return lo;
}

#if !ZORV_GOST_CLIENT

// CTR-ACPKM: CTR in the BE convention whose working key is replaced after
// every section of 2^section_log2 blocks.
void ctracpkm(uint32_t iv, const uint8_t* key, uint8_t* buf, int32_t len, unsigned section_log2) {
    if (len <= 0) {
        return;
    }
    uint32_t k[8];
    magma_key_be(k, key);
    const uint32_t hi = __builtin_bswap32(iv);
    const uint32_t section_bytes = 8u << section_log2;
    uint32_t lo = 0;
    uint32_t left = static_cast<uint32_t>(len);
    for (;;) {
        const uint32_t n = left < section_bytes ? left : section_bytes;
        lo = ctr<true>(k, hi, lo, buf, n);
        buf += n;
        left -= n;
        if (left == 0) {
            break;
        }
        // The new key is E(D1) || E(D2) || E(D3) || E(D4) under the working key,
        // D1..D4 the bytes 0x80..0x9F as big-endian blocks.
        uint64_t d[4] = {0x8081828384858687, 0x88898A8B8C8D8E8F, 0x9091929394959697,
                         0x98999A9B9C9D9E9F};
        magma_encrypt_n<4>(kTable, k, d);
        for (int i = 0; i < 4; ++i) {
            k[2 * i] = static_cast<uint32_t>(d[i] >> 32);
            k[2 * i + 1] = static_cast<uint32_t>(d[i]);
        }
        gost_wipe(d, sizeof d);
    }
    gost_wipe(k, sizeof k);
}

#endif

}  // namespace

uint64_t magma_cmac(const uint8_t* key, const uint8_t* data, uint32_t len, uint8_t* out) {
    uint32_t k[8];
    magma_key_le(k, key);
    const uint64_t mac = cmac<false>(k, data, len);
    gost_store64le(out, mac);
    return mac;
}

uint64_t magma_ofb(const uint8_t* key, uint8_t* data, uint32_t len, const uint8_t* iv) {
    uint32_t k[8];
    magma_key_le(k, key);
    uint64_t s = gost_load64le(iv);
    for (; len >= 8; len -= 8, data += 8) {
        s = encrypt(k, s);
        gost_store64le(data, gost_load64le(data) ^ s);
    }
    if (len != 0) {
        s = encrypt(k, s);
        gost_xor_tail_le(data, s, len);
    }
    return s;
}

#if ZORV_GOST_SIMD
int32_t magma_selected_path(void) {
    const int32_t forced = __atomic_load_n(&forced_path, __ATOMIC_RELAXED);
    return forced == MAGMA_PATH_AUTO ? processor_path() : forced;
}
#endif

int32_t magma_force_path(int32_t path) {
    switch (path) {
        case MAGMA_PATH_AUTO:
        case MAGMA_PATH_TABLE:
            break;
        case MAGMA_PATH_SSSE3:
        case MAGMA_PATH_AVX2:
#if ZORV_GOST_SIMD
            if (processor_path() < path) {
                return -1;
            }
            break;
#else
            return -1;
#endif
        default:
            return -1;
    }
    __atomic_store_n(&forced_path, path, __ATOMIC_RELAXED);
    return 0;
}

void magma_ctr(uint32_t hi, uint32_t lo, const uint8_t* key, uint8_t* buf, int32_t len) {
    if (len <= 0) {
        return;
    }
    uint32_t k[8];
    magma_key_le(k, key);
    ctr<false>(k, hi, lo, buf, static_cast<uint32_t>(len));
}

#if !ZORV_GOST_CLIENT

uint64_t magma_cmac_msb_keylsb(const uint8_t* key, const uint8_t* data, uint32_t len,
                               uint8_t* out) {
    uint32_t k[8];
    magma_key_le(k, key);
    gost_store64be(out, cmac<true>(k, data, len));
    return gost_load64le(out);
}

uint64_t magma_cmac_msb(const uint8_t* key, const uint8_t* data, uint32_t len, uint8_t* out) {
    uint32_t k[8];
    magma_key_be(k, key);
    gost_store64be(out, cmac<true>(k, data, len));
    return gost_load64le(out);
}

void magma_ctr_msb(uint32_t iv, const uint8_t* key, uint8_t* buf, int32_t len) {
    if (len <= 0) {
        return;
    }
    uint32_t k[8];
    magma_key_le(k, key);
    ctr<true>(k, iv, 0, buf, static_cast<uint32_t>(len));
}

void magma_ctracpkm_msb(uint32_t iv, const uint8_t* key, uint8_t* buf, int32_t len) {
    ctracpkm(iv, key, buf, len, 7);
}

void magma_ctracpkm_msb_tss(uint32_t iv, const uint8_t* key, uint8_t* buf, int32_t len) {
    ctracpkm(iv, key, buf, len, 1);
}

#endif
