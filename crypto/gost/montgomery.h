// The record of a 256-bit odd modulus for Montgomery arithmetic, which the
// C256 functions (mtmntmul256c.h) and their engine (fp256.h) both take.
// Private to the library: those headers hand it on.
#pragma once

#include <stdint.h>

struct MontgomeryModulus {
    uint64_t n0;                // -m^-1 mod 2^64; the arithmetic uses its low 32 bits
    const uint32_t* m;          // the modulus
    const uint32_t* m_minus_2;  // m - 2, the exponent of inversion
    const uint32_t* r2;         // R^2 mod m
};
