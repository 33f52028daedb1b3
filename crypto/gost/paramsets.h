// The published 256-bit GOST R 34.10 parameter sets, selected by their
// OpenSSL numeric identifiers.
#pragma once

#include <stdint.h>

#include "gost/r3410_paramset.h"

extern const R3410ParamSet GostR3410_2001_CryptoPro_A_ParamSet;     // 840
extern const R3410ParamSet GostR3410_2001_CryptoPro_B_ParamSet;     // 841
extern const R3410ParamSet GostR3410_2001_CryptoPro_C_ParamSet;     // 842
extern const R3410ParamSet GostR3410_2001_CryptoPro_XchA_ParamSet;  // 843
extern const R3410ParamSet GostR3410_2001_CryptoPro_XchB_ParamSet;  // 844
extern const R3410ParamSet tc26_gost_3410_2012_256_paramSetA;       // 1148
extern const R3410ParamSet tc26_gost_3410_2012_256_paramSetB;       // 1184
extern const R3410ParamSet tc26_gost_3410_2012_256_paramSetC;       // 1185
extern const R3410ParamSet tc26_gost_3410_2012_256_paramSetD;       // 1186

struct R3410ParamSetEntry {
    int32_t nid;
    const R3410ParamSet* params;
};

// The nine parameter sets in the order of the table above.
extern const R3410ParamSetEntry ellipse[9];

// The parameter set with that identifier, or null.
const R3410ParamSet* R34101_SelectParams(int nid);
