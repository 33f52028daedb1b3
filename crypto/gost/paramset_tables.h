// Precomputed multiples of the base points of the shipped curves, for the
// fixed-base multiplications (public keys, signing, verification).
//
// Row i of a table holds j 16^i G for j = 1..8 (entry j - 1), i = 0..64, as
// affine x then y, each four 64-bit words in Montgomery form modulo p.
#pragma once

#include <stdint.h>

#include "gost/r3410_paramset.h"

using R3410BaseRow = uint64_t[8][8];

constexpr int kR3410BaseRows = 65;

// The 65 rows for the curve and base point of params, or null when params
// describes none of the shipped curves (matched by p, q, a, b and the base
// point, so that a copy of a shipped record finds its table too).
const R3410BaseRow* R3410FindBaseTable(const R3410ParamSet* params);

// The tables themselves (paramset_base_rows.cpp, generated).
extern const R3410BaseRow kBaseRowsCryptoProA[kR3410BaseRows];
extern const R3410BaseRow kBaseRowsCryptoProB[kR3410BaseRows];
extern const R3410BaseRow kBaseRowsCryptoProC[kR3410BaseRows];
extern const R3410BaseRow kBaseRowsTc26A[kR3410BaseRows];
