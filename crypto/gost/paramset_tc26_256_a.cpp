// tc26 256-bit paramSetA (RFC 7836, R 1323565.1.024-2019): cofactor 4, a != -3.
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

// q = 400000000000000000000000000000000FD8CDDFC87B6635C115AF556C360C67
const uint32_t q[8] = {0x6c360c67, 0xc115af55, 0xc87b6635, 0x0fd8cddf,
                       0x00000000, 0x00000000, 0x00000000, 0x40000000};
const uint32_t q_minus_2[8] = {0x6c360c65, 0xc115af55, 0xc87b6635, 0x0fd8cddf,
                               0x00000000, 0x00000000, 0x00000000, 0x40000000};
// R^2 mod q
const uint32_t q_r2[8] = {0x40dd1710, 0x57cb4462, 0x4805caa4, 0x7556091c,
                          0xf9384bcd, 0xd0593365, 0x8b0f0eb4, 0x0fb1fbc4};

// a = C2173F1513981673AF4892C23035A27CE25E2013BF95AA33B22C656F277E7335, times R mod p
const uint32_t a_mont[8] = {0x2fc81048, 0x6d0078e6, 0xbfb73698, 0x94db4f98,
                            0x31449efd, 0x75e9b606, 0x398e1cd1, 0xca0709cc};
// b = 295F9BAE7428ED9CCC20E7C359A9D41A22FCCD9108E17BF7BA9337A6F8AE9513, times R mod p
const uint32_t b_mont[8] = {0x5cc63966, 0xacd1216d, 0x6773c810, 0x534b728e,
                            0x1a5032fe, 0xfb4e95d3, 0xf6a4aee7, 0xb76e3775};

// Base point in Jacobian Montgomery form (x R, y R, R) mod p:
// x = 91E38443A5E82C0D880923425712B2BB658B9196932E02C78B2582FE742DAA28
// y = 32879423AB1A0375895786C4BB46E9565FDE0B5344766740AF268ADB32322E5C
const uint32_t base[24] = {0x0212685f, 0x5d68b746, 0xb9e4b2ee, 0xbd61e3e8, 0xdc10c5a7, 0xde05fae3,
                           0xdc922c9c, 0x9d59c70a, 0xfaf2df5d, 0x23e4aa4b, 0x015edae6, 0x0e294bb0,
                           0x5de8612d, 0x03f3d027, 0x61b25648, 0xc8c409f7, 0x00000269, 0x00000000,
                           0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000};

}  // namespace

const R3410ParamSet tc26_gost_3410_2012_256_paramSetA = {
    "id-tc26-gost-3410-2012-256-paramSetA",
    "1.2.643.7.1.2.1.1.1",
    4,
    {0x46f3234475d5add9ULL, p, p_minus_2, p_r2},
    {0x035bdd1aeafdb0a9ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};
