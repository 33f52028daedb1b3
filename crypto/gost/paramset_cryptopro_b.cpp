// GOST R 34.10-2001 CryptoPro-B curve (RFC 4357); tc26 paramSetC (R 1323565.1.024-2019) is the same
// curve.
//
// Numbers are eight 32-bit words, least significant first; the published
// values are given above each in the usual most-significant-first hex.
#include "gost/paramsets.h"

namespace {

// p = 8000000000000000000000000000000000000000000000000000000000000C99
const uint32_t p[8] = {0x00000c99, 0x00000000, 0x00000000, 0x00000000,
                       0x00000000, 0x00000000, 0x00000000, 0x80000000};
const uint32_t p_minus_2[8] = {0x00000c97, 0x00000000, 0x00000000, 0x00000000,
                               0x00000000, 0x00000000, 0x00000000, 0x80000000};
// R^2 mod p, R = 2^256
const uint32_t p_r2[8] = {0x027acdc4, 0x00000000, 0x00000000, 0x00000000,
                          0x00000000, 0x00000000, 0x00000000, 0x00000000};

// q = 800000000000000000000000000000015F700CFFF1A624E5E497161BCC8A198F
const uint32_t q[8] = {0xcc8a198f, 0xe497161b, 0xf1a624e5, 0x5f700cff,
                       0x00000001, 0x00000000, 0x00000000, 0x80000000};
const uint32_t q_minus_2[8] = {0xcc8a198d, 0xe497161b, 0xf1a624e5, 0x5f700cff,
                               0x00000001, 0x00000000, 0x00000000, 0x80000000};
// R^2 mod q
const uint32_t q_r2[8] = {0xe6cd7823, 0x29b721f4, 0xea43e855, 0x2a3104a7,
                          0x6882cf10, 0x4a2e7e2f, 0xe5082466, 0x09d1d2c4};

// a = 8000000000000000000000000000000000000000000000000000000000000C96, times R mod p
const uint32_t a_mont[8] = {0x00004b96, 0x00000000, 0x00000000, 0x00000000,
                            0x00000000, 0x00000000, 0x00000000, 0x00000000};
// b = 3E1AF419A269A5F866A7D3C25C3DF80AE979259373FF2B182F49D4CE7E1BBC8B, times R mod p
const uint32_t b_mont[8] = {0xa9c5a084, 0x8dcc455a, 0x6cf438a8, 0x91ab42df,
                            0xeeac7d11, 0x8f8aa907, 0xf6285375, 0x3ce5d221};

// Base point in Jacobian Montgomery form (x R, y R, R) mod p:
// x = 0000000000000000000000000000000000000000000000000000000000000001
// y = 3FA8124359F96680B83D1C3EB2C070E5C545C9858D03ECFB744BF8D717717EFC
const uint32_t base[24] = {0xfffff367, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                           0xffffffff, 0x7fffffff, 0x570c7410, 0xdddc64b3, 0x13172887, 0xa7b09925,
                           0x4b6382db, 0x0c4e5c4c, 0x124768de, 0x2763db0f, 0xfffff367, 0xffffffff,
                           0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff};

}  // namespace

const R3410ParamSet GostR3410_2001_CryptoPro_B_ParamSet = {
    "id-GostR3410-2001-CryptoPro-B-ParamSet",
    "1.2.643.2.2.35.2",
    1,
    {0xbd667ab8a3347857ULL, p, p_minus_2, p_r2},
    {0xca89614990611a91ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};

const R3410ParamSet tc26_gost_3410_2012_256_paramSetC = {
    "id-tc26-gost-3410-2012-256-paramSetC",
    "1.2.643.7.1.2.1.1.3",
    1,
    {0xbd667ab8a3347857ULL, p, p_minus_2, p_r2},
    {0xca89614990611a91ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};
