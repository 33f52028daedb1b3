// The record of a GOST R 34.10 curve and base point, which the curve code
// (mtell2012_256.h), the shipped parameter sets (paramsets.h) and their
// precomputed tables (paramset_tables.h) share. Private to the library: those
// headers hand it on.
#pragma once

#include <stdint.h>

#include "gost/montgomery.h"

struct R3410ParamSet {
    const char* name;  // e.g. "id-GostR3410-2001-CryptoPro-A-ParamSet"
    const char* oid;   // e.g. "1.2.643.2.2.35.1"
    // Bit 0: a = -3 (the doubling uses 3 (X - Z^2)(X + Z^2)); bit 2: the key
    // agreement multiplies its scalar by the cofactor 4.
    uint64_t curve;
    MontgomeryModulus p;   // the field prime
    MontgomeryModulus q;   // the order of the base point
    const uint32_t* a;     // a R mod p
    const uint32_t* b;     // b R mod p
    const uint32_t* base;  // base point: (x R, y R, R) mod p, 24 words
};
