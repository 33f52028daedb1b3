// GOST R 34.10-2001 CryptoPro-A curve (RFC 4357); tc26 paramSetB (R 1323565.1.024-2019) is the same
// curve.
//
// Numbers are eight 32-bit words, least significant first; the published
// values are given above each in the usual most-significant-first hex.
#include "gost/paramsets.h"

namespace {

// p = FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD97
const uint32_t p[8] = {0xfffffd97, 0xffffffff, 0xffffffff, 0xffffffff,
                       0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
const uint32_t p_minus_2[8] = {0xfffffd95, 0xffffffff, 0xffffffff, 0xffffffff,
                               0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
// R^2 mod p, R = 2^256
const uint32_t p_r2[8] = {0x0005cf11, 0x00000000, 0x00000000, 0x00000000,
                          0x00000000, 0x00000000, 0x00000000, 0x00000000};

// q = FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6C611070995AD10045841B09B761B893
const uint32_t q[8] = {0xb761b893, 0x45841b09, 0x995ad100, 0x6c611070,
                       0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
const uint32_t q_minus_2[8] = {0xb761b891, 0x45841b09, 0x995ad100, 0x6c611070,
                               0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
// R^2 mod q
const uint32_t q_r2[8] = {0x8e79a469, 0x9ac2d785, 0x2e76dd52, 0xfb07f822,
                          0x8a3714c6, 0xf74885d0, 0x451179db, 0x551fe9cb};

// a = FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD94, times R mod p
const uint32_t a_mont[8] = {0xfffff65c, 0xffffffff, 0xffffffff, 0xffffffff,
                            0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
// b = 00000000000000000000000000000000000000000000000000000000000000A6, times R mod p
const uint32_t b_mont[8] = {0x00019016, 0x00000000, 0x00000000, 0x00000000,
                            0x00000000, 0x00000000, 0x00000000, 0x00000000};

// Base point in Jacobian Montgomery form (x R, y R, R) mod p:
// x = 0000000000000000000000000000000000000000000000000000000000000001
// y = 8D91E471E0989CDA27DF505A453F2B7635294F2DDF23E3B122ACC99C9E9F1E14
const uint32_t base[24] = {0x00000269, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
                           0x00000000, 0x00000000, 0x4d82b411, 0x9271ea7a, 0xcd7fc5ec, 0x208fd58e,
                           0xe53fbfe6, 0x1938a990, 0x4fd209ca, 0x349f9676, 0x00000269, 0x00000000,
                           0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000};

}  // namespace

const R3410ParamSet GostR3410_2001_CryptoPro_A_ParamSet = {
    "id-GostR3410-2001-CryptoPro-A-ParamSet",
    "1.2.643.2.2.35.1",
    1,
    {0x46f3234475d5add9ULL, p, p_minus_2, p_r2},
    {0x9ee6ea0b57c7da65ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};

const R3410ParamSet GostR3410_2001_CryptoPro_XchA_ParamSet = {
    "id-GostR3410-2001-CryptoPro-XchA-ParamSet",
    "1.2.643.2.2.36.0",
    1,
    {0x46f3234475d5add9ULL, p, p_minus_2, p_r2},
    {0x9ee6ea0b57c7da65ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};

const R3410ParamSet tc26_gost_3410_2012_256_paramSetB = {
    "id-tc26-gost-3410-2012-256-paramSetB",
    "1.2.643.7.1.2.1.1.2",
    1,
    {0x46f3234475d5add9ULL, p, p_minus_2, p_r2},
    {0x9ee6ea0b57c7da65ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};
