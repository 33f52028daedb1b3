// GOST R 34.10 on 256-bit curves: point arithmetic in Jacobian Montgomery
// coordinates, public keys, VKO key agreement, signing and verification.
//
// Numbers given to or returned by the R3410_256_ functions are 32 bytes,
// least significant byte first; affine points are 64 bytes, x then y, in
// plain form. Internal points are 24 words: X, Y, Z, each eight 32-bit words
// in Montgomery form modulo p; the affine point is (X / Z^2, Y / Z^3) and
// Z = 0 is the point at infinity.
//
// Multiplications by a secret scalar (public keys, signing, key agreement)
// run in time independent of the scalar: signed 4-bit windows over all 256
// bits, table entries read by full scans, special cases settled by
// selection, not branches. The base point's multiples come from precomputed
// tables for the shipped curves. Verification, on public numbers only, uses
// variable-time windows.
#pragma once

#include <stdint.h>

#include "gost/mtmntmul256c.h"
#include "gost/r3410_paramset.h"


// Result of the key agreement functions for a peer point that is not a valid
// point of the curve (a coordinate not below p, off the curve, (0, 0)) or
// that gives the point at infinity as the shared point (on the cofactor-4
// curve: a point of small order).
constexpr int32_t R3410_BAD_POINT = -1;

// pub = affine priv * P. The private key is taken as it is (not reduced
// modulo q); a key of 0 mod q gives (0, 0).
void R3410_256_PubKey(const R3410ParamSet* params, uint8_t* pub64, const uint8_t* priv32);

// Key agreement with UKM 1: out = x of k * peer, k = priv mod q, times 4 mod
// q on the cofactor-4 curve (computed as k * (4 peer), which also clears a
// small-order part of a forged peer). 0, or R3410_BAD_POINT (out is then
// zeros).
int32_t R3410_256_ECDHE(const R3410ParamSet* params, uint8_t* out32, const uint8_t* priv32,
                        const uint8_t* peer64);

// VKO key agreement: out = x || y of k * peer, k = ukm * priv mod q, times 4
// mod q on the cofactor-4 curve. 0, or R3410_BAD_POINT (out is then zeros).
int32_t R3410_256_DHShareKey(const R3410ParamSet* params, uint8_t* out64, const uint8_t* priv32,
                             const uint8_t* peer64, const uint8_t* ukm32);

// out = affine k * point, no cofactor, no check of the point.
void R3410_256_MulEPoint(const R3410ParamSet* params, uint8_t* out64, const uint8_t* point64,
                         const uint8_t* k32);

// Signature r || s of the hash value e with the per-signature random k and
// the private key d. 0, or -1 when k mod q, r or s is 0 (retry with another k).
int32_t R3410_256_Sign(const R3410ParamSet* params, uint8_t* sig64, const uint8_t* e32,
                       const uint8_t* k32, const uint8_t* d32);

// Verification of sig = r || s over e with the public key pub. 0 = valid; -1
// = r or s not in 1..q-1; otherwise 4, 3, 2 or 1 when the computed R and r
// first differ in their lowest, second, third or highest 64-bit word.
int32_t R3410_256_Check(const R3410ParamSet* params, const uint8_t* e32, const uint8_t* sig64,
                        const uint8_t* pub64);

// Internal point operations (24-word points; out may be an input).
void EC_PC_MONT_Double(const R3410ParamSet* params, uint32_t* out, const uint32_t* in);
void EC_PC_MONT_FullAdd(const R3410ParamSet* params, uint32_t* out, const uint32_t* a,
                        const uint32_t* b);
// out = k * in for an eight-word scalar k; k = 0 gives all zeros.
void EC_PC_MONT_Mul(const R3410ParamSet* params, uint32_t* out, const uint32_t* in,
                    const uint32_t* k);
// The affine x of in, in Montgomery form.
void EC_PC2X_MONT(const R3410ParamSet* params, uint32_t* out_x, const uint32_t* in);
