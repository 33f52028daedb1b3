// Arithmetic modulo a 256-bit odd modulus m in Montgomery form (R = 2^256).
//
// A number is 32 bytes, least significant first, held as eight 32-bit words
// (word 0 least significant). Every function accepts an output that is the
// same buffer as an input. Nothing here branches on or indexes by the values
// of the numbers, except C256MontPower on its exponent (the callers pass
// public exponents only) and C256ValidateMod.
#pragma once

#include <stdint.h>

#include "gost/montgomery.h"

// a * b * R^-1 mod m. Needs a * b < m * R (true for a, b < m, and for one
// operand below m with the other any 256-bit number).
void C256MontMult(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a,
                  const uint32_t* b);
// a * a * R^-1 mod m.
void C256MontQuad(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a);
// base^e in Montgomery form (base in Montgomery form, e a plain exponent;
// e = 0 gives R mod m). Runs in time that depends on e.
void C256MontPower(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* base,
                   const uint32_t* e);
// R mod m, the number 1 in Montgomery form.
void C256MontOne(const MontgomeryModulus* ctx, uint32_t* out);
// (a + b) mod m and (a - b) mod m for a, b < m.
void C256AddMod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a, const uint32_t* b);
void C256SubMod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a, const uint32_t* b);
// 2a mod m and a / 2 mod m for a < m.
void C256Mul2Mod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a);
void C256Div2Mod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a);
// a = a mod m in place, for any 256-bit a.
void C256ModMod(const MontgomeryModulus* ctx, uint32_t* a);
// 0 when 0 < a < m, else 1.
int32_t C256ValidateMod(const MontgomeryModulus* ctx, const uint32_t* a);

// The plain number 1: multiplying by it takes a value out of Montgomery form.
extern const uint32_t one[8];

// Constant-time helpers on 256-bit numbers for the curve code. Masks are
// all-ones (true) or zero (false).
namespace c256 {

// Keeps the optimiser from turning mask arithmetic back into branches.
inline uint32_t Opaque(uint32_t x) {
    __asm__("" : "+r"(x));
    return x;
}

// All-ones when x == 0.
inline uint32_t ZeroMask32(uint32_t x) {
    return Opaque(static_cast<uint32_t>((static_cast<uint64_t>(x) - 1) >> 32));
}

// All-ones when the eight words are all zero.
inline uint32_t IsZero(const uint32_t* a) {
    uint32_t acc = 0;
    for (int i = 0; i < 8; ++i) {
        acc |= a[i];
    }
    return ZeroMask32(acc);
}

// All-ones when the eight words of a and b are equal.
inline uint32_t IsEqual(const uint32_t* a, const uint32_t* b) {
    uint32_t acc = 0;
    for (int i = 0; i < 8; ++i) {
        acc |= a[i] ^ b[i];
    }
    return ZeroMask32(acc);
}

// out = mask ? a : out, over n words.
inline void Select(uint32_t* out, const uint32_t* a, uint32_t mask, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] ^= (out[i] ^ a[i]) & mask;
    }
}

inline void Copy(uint32_t* out, const uint32_t* a, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = a[i];
    }
}

// Clears secret temporaries in a way the compiler keeps.
inline void Wipe(void* p, unsigned bytes) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    for (unsigned i = 0; i < bytes; ++i) {
        v[i] = 0;
    }
}

}  // namespace c256
