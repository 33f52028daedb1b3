// GOST R 34.10-2001 CryptoPro-C curve (RFC 4357); CryptoPro-XchB and tc26 paramSetD
// (R 1323565.1.024-2019) are the same curve.
//
// Numbers are eight 32-bit words, least significant first; the published
// values are given above each in the usual most-significant-first hex.
#include "gost/paramsets.h"

namespace {

// p = 9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D759B
const uint32_t p[8] = {0x022d759b, 0x7998f7b9, 0x789051d3, 0xcf846e86,
                       0x6b41c8aa, 0xab1ec85e, 0x5a858107, 0x9b9f605f};
const uint32_t p_minus_2[8] = {0x022d7599, 0x7998f7b9, 0x789051d3, 0xcf846e86,
                               0x6b41c8aa, 0xab1ec85e, 0x5a858107, 0x9b9f605f};
// R^2 mod p, R = 2^256
const uint32_t p_r2[8] = {0xc427fcea, 0x409973b4, 0xc2d346c5, 0x1017bb39,
                          0x2849c07b, 0x18630421, 0xde097652, 0x807a394e};

// q = 9B9F605F5A858107AB1EC85E6B41C8AA582CA3511EDDFB74F02F3A6598980BB9
const uint32_t q[8] = {0x98980bb9, 0xf02f3a65, 0x1eddfb74, 0x582ca351,
                       0x6b41c8aa, 0xab1ec85e, 0x5a858107, 0x9b9f605f};
const uint32_t q_minus_2[8] = {0x98980bb7, 0xf02f3a65, 0x1eddfb74, 0x582ca351,
                               0x6b41c8aa, 0xab1ec85e, 0x5a858107, 0x9b9f605f};
// R^2 mod q
const uint32_t q_r2[8] = {0x6aba180e, 0xe94faab6, 0x4afda24b, 0x04fda869,
                          0xe96e8ed3, 0xc67e5d0e, 0xa49d4759, 0x7aa61b49};

// a = 9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D7598, times R mod p
const uint32_t a_mont[8] = {0x0ae34c07, 0x5ffcd69d, 0x5ad19921, 0x0d9628a0,
                            0x1848eb56, 0x5799e9d8, 0xc49b8526, 0x0a1ce1dc};
// b = 000000000000000000000000000000000000000000000000000000000000805A, times R mod p
const uint32_t b_mont[8] = {0x3bda2acf, 0x4be8a4e9, 0x90d382dd, 0x79cc0e3e,
                            0x1d9cc79b, 0x3ba4c8b0, 0x966609e9, 0x5cc73b5a};

// Base point in Jacobian Montgomery form (x R, y R, R) mod p:
// x = 0000000000000000000000000000000000000000000000000000000000000000
// y = 41ECE55743711A8C3CBF3783CD08C0EE4D4DC440D4641A8F366E550DFDB3BB67
const uint32_t base[24] = {0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
                           0x00000000, 0x00000000, 0x00254f12, 0xd082e007, 0xeb1f1421, 0xc5ba8184,
                           0xf010780d, 0x4ec9e7d0, 0x2794c8d5, 0x7846b5b7, 0xfdd28a65, 0x86670846,
                           0x876fae2c, 0x307b9179, 0x94be3755, 0x54e137a1, 0xa57a7ef8, 0x64609fa0};

}  // namespace

const R3410ParamSet GostR3410_2001_CryptoPro_C_ParamSet = {
    "id-GostR3410-2001-CryptoPro-C-ParamSet",
    "1.2.643.2.2.35.3",
    1,
    {0xdf6e6c2c727c176dULL, p, p_minus_2, p_r2},
    {0xa1c6af0a552f7577ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};

const R3410ParamSet GostR3410_2001_CryptoPro_XchB_ParamSet = {
    "id-GostR3410-2001-CryptoPro-XchB-ParamSet",
    "1.2.643.2.2.36.1",
    1,
    {0xdf6e6c2c727c176dULL, p, p_minus_2, p_r2},
    {0xa1c6af0a552f7577ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};

const R3410ParamSet tc26_gost_3410_2012_256_paramSetD = {
    "id-tc26-gost-3410-2012-256-paramSetD",
    "1.2.643.7.1.2.1.1.4",
    1,
    {0xdf6e6c2c727c176dULL, p, p_minus_2, p_r2},
    {0xa1c6af0a552f7577ULL, q, q_minus_2, q_r2},
    a_mont,
    b_mont,
    base,
};
