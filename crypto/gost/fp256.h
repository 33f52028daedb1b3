// The engine behind the C256 functions and the curve code: arithmetic modulo
// a 256-bit odd modulus on four 64-bit words (word 0 least significant), in
// Montgomery form with R = 2^256.
//
// Results equal those of the C256 functions to the bit: every operation
// returns the same reduced number, whatever the word size. Products use
// unsigned __int128 only as 64 x 64 -> 128-bit multiplications, which need no
// runtime helper. Nothing here branches on or indexes by the values of the
// numbers, except Power on its (public) exponent.
#pragma once

#include <stdint.h>

#include "gost/montgomery.h"

namespace fp256 {

using u128 = unsigned __int128;

struct Modulus {
    uint64_t m[4];
    uint64_t n0;  // -m^-1 mod 2^64
};

inline void Load(uint64_t* r, const uint32_t* a) {
    for (int i = 0; i < 4; ++i) {
        r[i] = a[2 * i] | static_cast<uint64_t>(a[2 * i + 1]) << 32;
    }
}

inline void Store(uint32_t* r, const uint64_t* a) {
    for (int i = 0; i < 4; ++i) {
        r[2 * i] = static_cast<uint32_t>(a[i]);
        r[2 * i + 1] = static_cast<uint32_t>(a[i] >> 32);
    }
}

inline void Init(Modulus* f, const MontgomeryModulus* ctx) {
    Load(f->m, ctx->m);
    f->n0 = ctx->n0;
}

// Keeps the optimiser from turning mask arithmetic back into branches.
inline uint64_t Opaque(uint64_t x) {
    __asm__("" : "+r"(x));
    return x;
}

// All-ones when the four words are zero.
inline uint64_t IsZero(const uint64_t* a) {
    uint64_t acc = a[0] | a[1] | a[2] | a[3];
    // The top bit of ~acc & (acc - 1) is set exactly when acc = 0.
    return 0 - (Opaque(~acc & (acc - 1)) >> 63);
}

inline uint64_t IsEqual(const uint64_t* a, const uint64_t* b) {
    uint64_t d[4] = {a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2], a[3] ^ b[3]};
    return IsZero(d);
}

// out = mask ? a : out, over n words.
inline void Select(uint64_t* out, const uint64_t* a, uint64_t mask, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] ^= (out[i] ^ a[i]) & mask;
    }
}

inline void Copy(uint64_t* out, const uint64_t* a, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = a[i];
    }
}

#if defined(__x86_64__) && !defined(ZORV_FP256_PORTABLE)

// r = a - b; returns the borrow (0 or 1).
inline uint64_t Sub4(uint64_t* r, const uint64_t* a, const uint64_t* b) {
    uint64_t r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3], borrow;
    __asm__(
        "subq %[b0], %[r0]\n\t"
        "sbbq %[b1], %[r1]\n\t"
        "sbbq %[b2], %[r2]\n\t"
        "sbbq %[b3], %[r3]\n\t"
        "sbbq %[c], %[c]"
        : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [c] "=r"(borrow)
        : [b0] "rm"(b[0]), [b1] "rm"(b[1]), [b2] "rm"(b[2]), [b3] "rm"(b[3])
        : "cc");
    r[0] = r0;
    r[1] = r1;
    r[2] = r2;
    r[3] = r3;
    return borrow & 1;
}

// r = a + b; returns the carry (0 or 1).
inline uint64_t Add4(uint64_t* r, const uint64_t* a, const uint64_t* b) {
    uint64_t r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3], carry;
    __asm__(
        "addq %[b0], %[r0]\n\t"
        "adcq %[b1], %[r1]\n\t"
        "adcq %[b2], %[r2]\n\t"
        "adcq %[b3], %[r3]\n\t"
        "sbbq %[c], %[c]"
        : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [c] "=r"(carry)
        : [b0] "rm"(b[0]), [b1] "rm"(b[1]), [b2] "rm"(b[2]), [b3] "rm"(b[3])
        : "cc");
    r[0] = r0;
    r[1] = r1;
    r[2] = r2;
    r[3] = r3;
    return carry & 1;
}

#else

inline uint64_t Sub4(uint64_t* r, const uint64_t* a, const uint64_t* b) {
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t ai = a[i], bi = b[i];
        const uint64_t d = ai - bi;
        r[i] = d - borrow;
        borrow = (ai < bi) | (d < borrow);
    }
    return borrow;
}

inline uint64_t Add4(uint64_t* r, const uint64_t* a, const uint64_t* b) {
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t s = a[i] + b[i];
        const uint64_t c1 = s < a[i];
        r[i] = s + carry;
        carry = c1 | (r[i] < s);
    }
    return carry;
}

#endif

// out = t - m when the 257-bit value carry:t is at least m, else t.
inline void ReduceOnce(const Modulus& f, uint64_t* out, const uint64_t* t, uint64_t carry) {
    uint64_t d[4];
    const uint64_t borrow = Sub4(d, t, f.m);
    // Keep t when the subtraction borrowed with no carry to pay for it.
    const uint64_t mask = Opaque(borrow & (carry ^ 1)) - 1;  // all-ones: take d
    out[0] = (d[0] & mask) | (t[0] & ~mask);
    out[1] = (d[1] & mask) | (t[1] & ~mask);
    out[2] = (d[2] & mask) | (t[2] & ~mask);
    out[3] = (d[3] & mask) | (t[3] & ~mask);
}

// (a + b) mod m and (a - b) mod m for a, b < m.
inline void Add(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    uint64_t s[4];
    const uint64_t carry = Add4(s, a, b);
    ReduceOnce(f, out, s, carry);
}

inline void Sub(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    uint64_t d[4];
    const uint64_t mask = 0 - Opaque(Sub4(d, a, b));
    const uint64_t madd[4] = {f.m[0] & mask, f.m[1] & mask, f.m[2] & mask, f.m[3] & mask};
    Add4(out, d, madd);
}

// 2a mod m.
inline void Dbl(const Modulus& f, uint64_t* out, const uint64_t* a) {
    Add(f, out, a, a);
}

// a / 2 mod m.
inline void Half(const Modulus& f, uint64_t* out, const uint64_t* a) {
    const uint64_t mask = 0 - Opaque(a[0] & 1);
    const uint64_t madd[4] = {f.m[0] & mask, f.m[1] & mask, f.m[2] & mask, f.m[3] & mask};
    uint64_t s[4];
    const uint64_t carry = Add4(s, a, madd);
    out[0] = (s[0] >> 1) | (s[1] << 63);
    out[1] = (s[1] >> 1) | (s[2] << 63);
    out[2] = (s[2] >> 1) | (s[3] << 63);
    out[3] = (s[3] >> 1) | (carry << 63);
}

// -a mod m for a < m (0 stays 0).
inline void Neg(const Modulus& f, uint64_t* out, const uint64_t* a) {
    const uint64_t zero[4] = {0, 0, 0, 0};
    Sub(f, out, zero, a);
}

// a * b * R^-1 mod m, for a * b < m * R; the result of any 256-bit a, b is
// that of the C256 form too.
void Mul(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b);
// a * a * R^-1 mod m.
void Sqr(const Modulus& f, uint64_t* out, const uint64_t* a);
// base^e in Montgomery form (e = 0 gives R mod m); time depends on e only.
void Power(const Modulus& f, uint64_t* out, const uint64_t* base, const uint64_t* e);
// a = a mod m in place, for any 256-bit a; time depends on m only.
void ModMod(const Modulus& f, uint64_t* a);

#if defined(__x86_64__) && !defined(ZORV_FP256_PORTABLE)
namespace detail {
// The x86-64 forms behind Mul and Sqr, which choose by the processor (and
// tests compare them). MulAdx needs HaveAdx().
bool HaveAdx();
void MulMulq(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b);
void SqrMulq(const Modulus& f, uint64_t* out, const uint64_t* a);
void MulAdx(const Modulus& f, uint64_t* out, const uint64_t* a, const uint64_t* b);
}  // namespace detail
#endif

}  // namespace fp256
