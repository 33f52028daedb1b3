#include "gost/mtell2012_256.h"

#include "gost/fp256.h"
#include "gost/mtmem32_64.h"
#include "gost/paramset_tables.h"

namespace {

using fp256::Copy;
using fp256::IsZero;
using fp256::Select;

constexpr uint64_t kCurveAMinus3 = 1;
constexpr uint64_t kCurveCofactor4 = 4;

// Clears secret temporaries in a way the compiler keeps.
void Wipe(void* p, unsigned bytes) {
    c256::Wipe(p, bytes);
}

// The curve in the form the point code uses: numbers of four 64-bit words,
// Montgomery form modulo p. Points are twelve words, X, Y, Z, Jacobian
// ((X / Z^2, Y / Z^3), Z = 0 the point at infinity); affine table points are
// eight, x then y.
struct Curve {
    fp256::Modulus p;
    uint64_t a[4];
    uint64_t one[4];  // R mod p
    bool a_minus_3;

    explicit Curve(const R3410ParamSet* params) {
        fp256::Init(&p, &params->p);
        fp256::Load(a, params->a);
        fp256::Load(one, params->base + 16);
        a_minus_3 = (params->curve & kCurveAMinus3) != 0;
    }
    void Mul(uint64_t* o, const uint64_t* x, const uint64_t* y) const { fp256::Mul(p, o, x, y); }
    void Sqr(uint64_t* o, const uint64_t* x) const { fp256::Sqr(p, o, x); }
    void Add(uint64_t* o, const uint64_t* x, const uint64_t* y) const { fp256::Add(p, o, x, y); }
    void Sub(uint64_t* o, const uint64_t* x, const uint64_t* y) const { fp256::Sub(p, o, x, y); }
    void Dbl(uint64_t* o, const uint64_t* x) const { fp256::Dbl(p, o, x); }
    void Half(uint64_t* o, const uint64_t* x) const { fp256::Half(p, o, x); }
    void Neg(uint64_t* o, const uint64_t* x) const { fp256::Neg(p, o, x); }
};

void LoadNum(uint64_t* out, const uint8_t* in) {
    for (int i = 0; i < 4; ++i) {
        uint64_t w = 0;
        for (int j = 7; j >= 0; --j) {
            w = w << 8 | in[8 * i + j];
        }
        out[i] = w;
    }
}

void StoreNum(uint8_t* out, const uint64_t* in) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 8; ++j) {
            out[8 * i + j] = static_cast<uint8_t>(in[i] >> (8 * j));
        }
    }
}

void ClearBytes(uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = 0;
    }
}

const uint64_t kPlainOne[4] = {1, 0, 0, 0};

// ---------------------------------------------------------------------------
// The point operations behind the EC_PC_MONT_ functions: complete, with the
// special cases settled by selection.

// The point at infinity as the doubling returns it: (1, 1, 0).
void SetInfinity(const Curve& c, uint64_t* pt) {
    Copy(pt, c.one, 4);
    Copy(pt + 4, c.one, 4);
    for (int i = 8; i < 12; ++i) {
        pt[i] = 0;
    }
}

void CompleteDouble(const Curve& c, uint64_t* out, const uint64_t* in) {
    const uint64_t* X = in;
    const uint64_t* Y = in + 4;
    const uint64_t* Z = in + 8;
    uint64_t m[4], s[4], t[4], y2[4], r[12];
    const uint64_t both_zero = IsZero(X) & IsZero(Y);
    c.Sqr(t, Z);  // Z^2
    if (c.a_minus_3) {
        uint64_t u[4];
        c.Sub(u, X, t);
        c.Add(t, X, t);
        c.Mul(m, u, t);  // (X - Z^2)(X + Z^2)
        c.Dbl(t, m);
        c.Add(m, m, t);
    } else {
        c.Sqr(t, t);
        c.Mul(t, t, c.a);  // a Z^4
        c.Sqr(m, X);
        c.Dbl(s, m);
        c.Add(m, m, s);
        c.Add(m, m, t);  // 3 X^2 + a Z^4
    }
    c.Mul(r + 8, Y, Z);
    c.Dbl(r + 8, r + 8);  // Z' = 2 Y Z
    c.Sqr(y2, Y);
    c.Mul(s, X, y2);
    c.Dbl(s, s);
    c.Dbl(s, s);  // S = 4 X Y^2
    c.Sqr(r, m);
    c.Sub(r, r, s);
    c.Sub(r, r, s);  // X' = M^2 - 2S
    c.Sqr(y2, y2);
    c.Dbl(y2, y2);
    c.Dbl(y2, y2);
    c.Dbl(y2, y2);  // 8 Y^4
    c.Sub(t, s, r);
    c.Mul(r + 4, m, t);
    c.Sub(r + 4, r + 4, y2);  // Y' = M (S - X') - 8 Y^4
    uint64_t inf[12];
    SetInfinity(c, inf);
    Select(r, inf, both_zero, 12);
    Copy(out, r, 12);
}

void CompleteAdd(const Curve& c, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    const uint64_t *X1 = a, *Y1 = a + 4, *Z1 = a + 8;
    const uint64_t *X2 = b, *Y2 = b + 4, *Z2 = b + 8;
    uint64_t u1[4], u2[4], s1[4], s2[4], h[4], r[4], t[4], r3[12];

    const uint64_t a_inf = IsZero(Z1);
    const uint64_t b_inf = IsZero(Z2);

    c.Sqr(t, Z2);
    c.Mul(u1, X1, t);  // U1 = X1 Z2^2
    c.Mul(t, t, Z2);
    c.Mul(s1, Y1, t);  // S1 = Y1 Z2^3
    c.Sqr(t, Z1);
    c.Mul(u2, X2, t);  // U2 = X2 Z1^2
    c.Mul(t, t, Z1);
    c.Mul(s2, Y2, t);  // S2 = Y2 Z1^3
    c.Sub(h, u1, u2);
    c.Sub(r, s1, s2);
    const uint64_t same = IsZero(h) & IsZero(r);

    c.Mul(r3 + 8, Z1, Z2);
    c.Mul(r3 + 8, r3 + 8, h);  // Z3 = Z1 Z2 H (0 when H = 0)
    c.Add(u1, u1, u2);
    c.Sqr(t, h);
    c.Mul(u2, t, u1);  // V = H^2 (U1 + U2)
    c.Mul(t, t, h);    // H^3
    c.Sqr(r3, r);
    c.Sub(r3, r3, u2);  // X3 = r^2 - V
    c.Sub(u2, u2, r3);
    c.Sub(u2, u2, r3);
    c.Mul(u2, u2, r);  // r (V - 2 X3)
    c.Add(s1, s1, s2);
    c.Mul(t, t, s1);
    c.Sub(u2, u2, t);
    c.Half(r3 + 4, u2);  // Y3

    // Equal operands: the doubling. Opposite ones already gave Z3 = 0.
    uint64_t d[12];
    CompleteDouble(c, d, a);
    Select(r3, d, same & ~a_inf & ~b_inf, 12);
    Select(r3, b, a_inf, 12);
    Select(r3, a, b_inf & ~a_inf, 12);
    Copy(out, r3, 12);
}

// Booth digit i (0..64) of the signed radix-16 form of k: k = sum d_i 16^i,
// d_i in -8..8. Returns |d_i| and sets neg to all-ones when d_i < 0.
uint64_t BoothDigit(const uint64_t* k, int i, uint64_t* neg) {
    // Bits 4i-1 .. 4i+3; bit -1 and bits from 256 up are 0.
    uint64_t w;
    if (i == 0) {
        w = (k[0] & 0xf) << 1;
    } else {
        const int lo = 4 * i - 1;
        const int word = lo / 64;
        const int bit = lo % 64;
        w = k[word] >> bit;
        if (bit > 59 && word + 1 < 4) {
            w |= k[word + 1] << (64 - bit);
        }
        w &= 0x1f;
    }
    // d = (w >> 1) + (w & 1) - 16 * (w >> 4).
    const uint64_t sign = w >> 4;
    const uint64_t d = (w >> 1) + (w & 1);  // 0..16
    const uint64_t s = 0 - fp256::Opaque(sign);
    *neg = s;
    return ((16 - d) & s) | (d & ~s);
}

// All-ones when x == j.
inline uint64_t EqMask(uint64_t x, uint64_t j) {
    const uint64_t d = x ^ j;
    return 0 - (fp256::Opaque(~d & (d - 1)) >> 63);
}

// out = the entry for |digit| (1..8 at table[0..7]; 0 leaves the point at
// infinity), negated when neg is set. Reads every entry.
void LookupComplete(const Curve& c, uint64_t* out, const uint64_t (*table)[12], uint64_t abs,
                    uint64_t neg) {
    SetInfinity(c, out);
    for (uint64_t j = 1; j <= 8; ++j) {
        Select(out, table[j - 1], EqMask(abs, j), 12);
    }
    uint64_t ny[4];
    c.Neg(ny, out + 4);
    Select(out + 4, ny, neg, 4);
}

// The scalar multiplication of EC_PC_MONT_Mul: complete for any point and
// any scalar, constant-time in k.
__attribute__((noinline)) void CompleteMul(const Curve& c, uint64_t* out, const uint64_t* in,
                                           const uint64_t* k) {
    uint64_t table[8][12];  // 1P .. 8P
    uint64_t t[12];
    Copy(table[0], in, 12);
    CompleteDouble(c, table[1], in);
    for (int j = 2; j < 8; ++j) {
        CompleteAdd(c, table[j], table[j - 1], table[0]);
    }
    uint64_t neg;
    uint64_t abs = BoothDigit(k, 64, &neg);
    LookupComplete(c, out, table, abs, neg);
    for (int i = 63; i >= 0; --i) {
        for (int n = 0; n < 4; ++n) {
            CompleteDouble(c, out, out);
        }
        abs = BoothDigit(k, i, &neg);
        LookupComplete(c, t, table, abs, neg);
        CompleteAdd(c, out, out, t);
    }
    const uint64_t kzero = IsZero(k);
    for (int i = 0; i < 12; ++i) {
        out[i] &= ~kzero;
    }
    Wipe(table, sizeof(table));
    Wipe(t, sizeof(t));
    Wipe(&abs, sizeof(abs));
    Wipe(&neg, sizeof(neg));
}

// ---------------------------------------------------------------------------
// Fast point operations. These leave the special cases to the caller: the
// doubling is right for every input (infinity and points with Y = 0 give
// Z = 0), the additions only for distinct operands that are not at infinity
// (opposite ones give Z = 0) and report equal operands by a mask.

// out = 2 in; out may be in.
void Double(const Curve& c, uint64_t* out, const uint64_t* in) {
    const uint64_t* X = in;
    const uint64_t* Y = in + 4;
    const uint64_t* Z = in + 8;
    uint64_t m[4], s[4], yy[4], zz[4], t[4];
    c.Sqr(zz, Z);
    c.Sqr(yy, Y);
    if (c.a_minus_3) {
        // M = 3 (X - Z^2)(X + Z^2), S = 4 X Y^2.
        c.Sub(t, X, zz);
        c.Add(m, X, zz);
        c.Mul(m, m, t);
        c.Dbl(t, m);
        c.Add(m, m, t);
        c.Mul(s, X, yy);
        c.Dbl(s, s);
        c.Dbl(s, s);
    } else {
        // M = 3 X^2 + a Z^4, S = 2 ((X + Y^2)^2 - X^2 - Y^4).
        uint64_t xx[4], y4[4];
        c.Sqr(xx, X);
        c.Sqr(t, zz);
        c.Mul(t, t, c.a);
        c.Dbl(m, xx);
        c.Add(m, m, xx);
        c.Add(m, m, t);
        c.Add(s, X, yy);
        c.Sqr(s, s);
        c.Sub(s, s, xx);
        c.Sqr(y4, yy);
        c.Sub(s, s, y4);
        c.Dbl(s, s);
    }
    // Z' = (Y + Z)^2 - Y^2 - Z^2 = 2 Y Z.
    c.Add(t, Y, Z);
    c.Sqr(t, t);
    c.Sub(t, t, yy);
    c.Sub(out + 8, t, zz);
    // X' = M^2 - 2 S; Y' = M (S - X') - 8 Y^4.
    c.Sqr(t, m);
    c.Sub(t, t, s);
    c.Sub(out, t, s);
    c.Sub(s, s, out);
    c.Mul(s, s, m);
    c.Sqr(yy, yy);
    c.Dbl(yy, yy);
    c.Dbl(yy, yy);
    c.Dbl(yy, yy);
    c.Sub(out + 4, s, yy);
}

// pt = 2^n pt. On curves with a != -3 the doublings carry W = a Z^4 from one
// to the next (modified Jacobian coordinates): eight products a doubling
// instead of ten.
void DoubleN(const Curve& c, uint64_t* pt, int n) {
    if (c.a_minus_3 || n == 1) {
        for (int i = 0; i < n; ++i) {
            Double(c, pt, pt);
        }
        return;
    }
    uint64_t* X = pt;
    uint64_t* Y = pt + 4;
    uint64_t* Z = pt + 8;
    uint64_t w[4], xx[4], yy[4], y4[4], m[4], s[4], t[4];
    c.Sqr(w, Z);
    c.Sqr(w, w);
    c.Mul(w, w, c.a);
    for (int i = 0; i < n; ++i) {
        // M = 3 X^2 + W, S = 4 X Y^2, X' = M^2 - 2 S, Y' = M (S - X') - 8 Y^4,
        // Z' = 2 Y Z, W' = 16 Y^4 W.
        c.Sqr(xx, X);
        c.Sqr(yy, Y);
        c.Sqr(y4, yy);
        c.Dbl(m, xx);
        c.Add(m, m, xx);
        c.Add(m, m, w);
        c.Mul(s, X, yy);
        c.Dbl(s, s);
        c.Dbl(s, s);
        c.Mul(Z, Y, Z);
        c.Dbl(Z, Z);
        c.Sqr(t, m);
        c.Sub(t, t, s);
        c.Sub(X, t, s);
        c.Sub(s, s, X);
        c.Mul(s, s, m);
        c.Dbl(y4, y4);
        c.Dbl(y4, y4);
        c.Dbl(y4, y4);  // 8 Y^4
        c.Sub(Y, s, y4);
        if (i + 1 < n) {
            c.Dbl(y4, y4);
            c.Mul(w, w, y4);
        }
    }
}

// out = a + b for Jacobian a, b; same = all-ones when a = b. out may be a
// or b.
void Add(const Curve& c, uint64_t* out, const uint64_t* a, const uint64_t* b, uint64_t* same) {
    const uint64_t *X1 = a, *Y1 = a + 4, *Z1 = a + 8;
    const uint64_t *X2 = b, *Y2 = b + 4, *Z2 = b + 8;
    uint64_t z1z1[4], z2z2[4], u1[4], u2[4], s1[4], s2[4], h[4], r[4], t[4];
    c.Sqr(z1z1, Z1);
    c.Sqr(z2z2, Z2);
    c.Mul(u1, X1, z2z2);
    c.Mul(u2, X2, z1z1);
    c.Mul(s1, Z2, z2z2);
    c.Mul(s1, s1, Y1);  // S1 = Y1 Z2^3
    c.Mul(s2, Z1, z1z1);
    c.Mul(s2, s2, Y2);  // S2 = Y2 Z1^3
    c.Sub(h, u2, u1);
    c.Sub(r, s2, s1);
    *same = IsZero(h) & IsZero(r);
    c.Mul(t, Z1, Z2);
    c.Mul(out + 8, t, h);  // Z3 = Z1 Z2 H
    c.Sqr(t, h);           // H^2
    c.Mul(u1, u1, t);      // V = U1 H^2
    c.Mul(t, t, h);        // H^3
    c.Mul(s1, s1, t);      // S1 H^3
    c.Sqr(u2, r);
    c.Sub(u2, u2, t);
    c.Sub(u2, u2, u1);
    c.Sub(out, u2, u1);  // X3 = R^2 - H^3 - 2 V
    c.Sub(u1, u1, out);
    c.Mul(u1, u1, r);
    c.Sub(out + 4, u1, s1);  // Y3 = R (V - X3) - S1 H^3
}

// out = a + b for Jacobian a and affine b (Z = 1); same as for Add.
void AddAffine(const Curve& c, uint64_t* out, const uint64_t* a, const uint64_t* b,
               uint64_t* same) {
    const uint64_t *X1 = a, *Y1 = a + 4, *Z1 = a + 8;
    const uint64_t *x2 = b, *y2 = b + 4;
    uint64_t z1z1[4], u2[4], s2[4], h[4], r[4], t[4], v[4];
    c.Sqr(z1z1, Z1);
    c.Mul(u2, x2, z1z1);
    c.Mul(s2, Z1, z1z1);
    c.Mul(s2, s2, y2);
    c.Sub(h, u2, X1);
    c.Sub(r, s2, Y1);
    *same = IsZero(h) & IsZero(r);
    c.Mul(out + 8, Z1, h);  // Z3 = Z1 H
    c.Sqr(t, h);
    c.Mul(v, X1, t);  // V = X1 H^2
    c.Mul(t, t, h);   // H^3
    c.Mul(s2, Y1, t);
    c.Sqr(u2, r);
    c.Sub(u2, u2, t);
    c.Sub(u2, u2, v);
    c.Sub(out, u2, v);  // X3 = R^2 - H^3 - 2 V
    c.Sub(v, v, out);
    c.Mul(v, v, r);
    c.Sub(out + 4, v, s2);  // Y3 = R (V - X3) - Y1 H^3
}

// ---------------------------------------------------------------------------
// Constant-time multiplication for a scalar k < q of a point of order q,
// top-down over the signed digits: before digit i is added, the sum is
// V 16^(i+1) P with V = (k >> 4(i+1)) + bit 4i+3 of k. It equals the digit's
// point d_i 16^i P only if 16 V = d_i mod q. For i > 0, 16 V - d_i lies in
// -8 .. q/16 + 17, so only 0 is possible, which needs V = d_i = 0: both at
// infinity, settled by selection. For i = 0, 16 V - d_0 = k - 2 d_0 can also
// be q (k = q + 2 d_0 for a negative d_0): there the doubling is selected.

struct StepMasks {
    uint64_t acc_inf;  // the sum so far is the point at infinity
    uint64_t digit0;   // the digit is 0
};

// acc = acc + t (Jacobian t, the table entry for the digit); complete when
// last is set.
__attribute__((noinline)) void AccumulateJacobian(const Curve& c, uint64_t* acc, const uint64_t* t,
                                                  StepMasks m, bool last) {
    uint64_t sum[12], same;
    Add(c, sum, acc, t, &same);
    if (last) {
        uint64_t dbl[12];
        Double(c, dbl, acc);
        Select(sum, dbl, same & ~m.acc_inf & ~m.digit0, 12);
    }
    Select(sum, t, m.acc_inf, 12);
    Select(sum, acc, m.digit0, 12);
    Copy(acc, sum, 12);
}

// acc = acc + t (affine t); complete when last is set.
__attribute__((noinline)) void AccumulateAffine(const Curve& c, uint64_t* acc, const uint64_t* t,
                                                StepMasks m, bool last) {
    uint64_t sum[12], same;
    AddAffine(c, sum, acc, t, &same);
    if (last) {
        uint64_t dbl[12];
        Double(c, dbl, acc);
        Select(sum, dbl, same & ~m.acc_inf & ~m.digit0, 12);
    }
    Select(sum, t, m.acc_inf, 8);
    Select(sum + 8, c.one, m.acc_inf, 4);
    Select(sum, acc, m.digit0, 12);
    Copy(acc, sum, 12);
}

// out = the entry for |digit| of n entries of w words (entry j - 1 holds j),
// y negated when neg is set; zeros for digit 0. Reads every entry.
void Lookup(const Curve& c, uint64_t* out, const uint64_t* table, int w, uint64_t abs,
            uint64_t neg) {
    for (int i = 0; i < w; ++i) {
        out[i] = 0;
    }
    for (uint64_t j = 1; j <= 8; ++j) {
        Select(out, table + (j - 1) * w, EqMask(abs, j), w);
    }
    uint64_t ny[4];
    c.Neg(ny, out + 4);
    Select(out + 4, ny, neg, 4);
}

// out = k P for a point P of order q (not at infinity) and k < q.
__attribute__((noinline)) void MulSecret(const Curve& c, uint64_t* out, const uint64_t* P,
                                         const uint64_t* k) {
    uint64_t table[8][12];  // 1P .. 8P
    uint64_t same;
    Copy(table[0], P, 12);
    Double(c, table[1], P);
    Add(c, table[2], table[1], P, &same);
    Double(c, table[3], table[1]);
    Add(c, table[4], table[3], P, &same);
    Double(c, table[5], table[2]);
    Add(c, table[6], table[5], P, &same);
    Double(c, table[7], table[3]);

    uint64_t t[12], neg;
    SetInfinity(c, out);
    for (int i = 64; i >= 0; --i) {
        if (i < 64) {
            DoubleN(c, out, 4);
        }
        const uint64_t abs = BoothDigit(k, i, &neg);
        Lookup(c, t, &table[0][0], 12, abs, neg);
        AccumulateJacobian(c, out, t, {IsZero(out + 8), EqMask(abs, 0)}, i == 0);
    }
    Wipe(table, sizeof(table));
    Wipe(t, sizeof(t));
}

// out = k G from the table of the base point, for k < q.
__attribute__((noinline)) void MulBaseSecret(const Curve& c, uint64_t* out,
                                             const R3410BaseRow* rows, const uint64_t* k) {
    uint64_t t[8], neg;
    SetInfinity(c, out);
    for (int i = 64; i >= 0; --i) {
        const uint64_t abs = BoothDigit(k, i, &neg);
        Lookup(c, t, &rows[i][0][0], 8, abs, neg);
        AccumulateAffine(c, out, t, {IsZero(out + 8), EqMask(abs, 0)}, i == 0);
    }
    Wipe(t, sizeof(t));
}

// ---------------------------------------------------------------------------
// Variable-time operations on public values: complete by branching.

bool AtInfinity(const uint64_t* pt) {
    return (pt[8] | pt[9] | pt[10] | pt[11]) == 0;
}

void AddPublic(const Curve& c, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    if (AtInfinity(a)) {
        Copy(out, b, 12);
        return;
    }
    if (AtInfinity(b)) {
        Copy(out, a, 12);
        return;
    }
    uint64_t sum[12], same;
    Add(c, sum, a, b, &same);
    if (same) {
        Double(c, out, a);
        return;
    }
    Copy(out, sum, 12);
}

// Width-5 non-adjacent form of k: digits[i] odd in -15..15 or 0, at least
// four zeros after each non-zero digit, k = sum digits[i] 2^i. Returns the
// index of the top non-zero digit, -1 for k = 0.
int WindowDigits(int8_t* digits, const uint64_t* k) {
    uint64_t n[5] = {k[0], k[1], k[2], k[3], 0};
    int top = -1;
    for (int i = 0; i < 257; ++i) {
        int d = 0;
        if (n[0] & 1) {
            d = static_cast<int>(n[0] & 31);
            if (d > 16) {
                d -= 32;
            }
            if (d > 0) {  // n -= d
                uint64_t borrow = static_cast<uint64_t>(d);
                for (int w = 0; w < 5 && borrow; ++w) {
                    const uint64_t old = n[w];
                    n[w] = old - borrow;
                    borrow = old < borrow;
                }
            } else {  // n += -d
                uint64_t carry = static_cast<uint64_t>(-d);
                for (int w = 0; w < 5 && carry; ++w) {
                    n[w] += carry;
                    carry = n[w] < carry;
                }
            }
            top = i;
        }
        digits[i] = static_cast<int8_t>(d);
        for (int w = 0; w < 4; ++w) {
            n[w] = (n[w] >> 1) | (n[w + 1] << 63);
        }
        n[4] >>= 1;
    }
    return top;
}

// acc = acc + (negative ? -t : t).
void AddPublicSigned(const Curve& c, uint64_t* acc, const uint64_t* t, bool negative) {
    if (!negative) {
        AddPublic(c, acc, acc, t);
        return;
    }
    uint64_t nt[12];
    Copy(nt, t, 12);
    c.Neg(nt + 4, nt + 4);
    AddPublic(c, acc, acc, nt);
}

__attribute__((noinline)) void MulPublicDigits(const Curve& c, uint64_t* out, const uint64_t* P,
                                               const int8_t* digits, int top) {
    uint64_t table[8][12];  // P, 3P, .., 15P
    Copy(table[0], P, 12);
    Double(c, out, P);  // 2P, for the table only
    for (int j = 1; j < 8; ++j) {
        AddPublic(c, table[j], table[j - 1], out);
    }
    SetInfinity(c, out);
    int run = 0;  // doublings owed before the next addition
    for (int i = top; i >= 0; --i) {
        ++run;
        const int d = digits[i];
        if (d != 0) {
            DoubleN(c, out, run);
            run = 0;
            AddPublicSigned(c, out, table[((d > 0 ? d : -d) - 1) / 2], d < 0);
        }
    }
    if (run > 0) {
        DoubleN(c, out, run);
    }
}

// out = k P for any point P of the curve (of any order) and any k, by
// signed windows over the odd multiples P .. 15 P; out may be P.
__attribute__((noinline)) void MulPublic(const Curve& c, uint64_t* out, const uint64_t* P,
                                         const uint64_t* k) {
    int8_t digits[257];
    const int top = WindowDigits(digits, k);
    MulPublicDigits(c, out, P, digits, top);
}

// out = k G from the table of the base point, for any k < 2^256 (public).
__attribute__((noinline)) void MulBasePublic(const Curve& c, uint64_t* out,
                                             const R3410BaseRow* rows, const uint64_t* k) {
    SetInfinity(c, out);
    for (int i = 64; i >= 0; --i) {
        uint64_t neg;
        const uint64_t abs = BoothDigit(k, i, &neg);
        if (abs == 0) {
            continue;
        }
        uint64_t t[8];
        Copy(t, rows[i][abs - 1], 8);
        if (neg) {
            c.Neg(t + 4, t + 4);
        }
        if (AtInfinity(out)) {
            Copy(out, t, 8);
            Copy(out + 8, c.one, 4);
            continue;
        }
        uint64_t sum[12], same;
        AddAffine(c, sum, out, t, &same);
        if (same) {
            Double(c, out, out);
        } else {
            Copy(out, sum, 12);
        }
    }
}

// ---------------------------------------------------------------------------
// Conversions and checks.

// Affine plain (x, y) to Jacobian Montgomery form.
void FromAffine(const R3410ParamSet* params, const Curve& c, uint64_t* pt, const uint64_t* x,
                const uint64_t* y) {
    uint64_t r2[4];
    fp256::Load(r2, params->p.r2);
    c.Mul(pt, x, r2);
    c.Mul(pt + 4, y, r2);
    Copy(pt + 8, c.one, 4);
}

// 1 / Z^2 and 1 / Z^3 of a point (0 for infinity).
void InverseZ(const R3410ParamSet* params, const Curve& c, uint64_t* zi2, uint64_t* zi3,
              const uint64_t* pt) {
    uint64_t e[4], zi[4];
    fp256::Load(e, params->p.m_minus_2);
    fp256::Power(c.p, zi, pt + 8, e);
    c.Sqr(zi2, zi);
    if (zi3) {
        c.Mul(zi3, zi2, zi);
    }
}

// Jacobian Montgomery point to affine plain (x, y); infinity gives (0, 0).
void ToAffine(const R3410ParamSet* params, const Curve& c, uint64_t* x, uint64_t* y,
              const uint64_t* pt) {
    uint64_t zi2[4], zi3[4];
    InverseZ(params, c, zi2, zi3, pt);
    c.Mul(x, pt, zi2);
    c.Mul(x, x, kPlainOne);
    c.Mul(y, pt + 4, zi3);
    c.Mul(y, y, kPlainOne);
}

// True when (x, y) is not a valid finite point of the curve: a coordinate
// not below p, (0, 0) (the usual encoding of infinity), or off the curve.
bool BadPoint(const R3410ParamSet* params, const Curve& c, const uint64_t* x, const uint64_t* y) {
    uint64_t xm[4], ym[4], lhs[4], rhs[4], t[4], b[4];
    // Range: x mod p must leave x unchanged, likewise y.
    Copy(xm, x, 4);
    Copy(ym, y, 4);
    fp256::ModMod(c.p, xm);
    fp256::ModMod(c.p, ym);
    if (!fp256::IsEqual(xm, x) || !fp256::IsEqual(ym, y)) {
        return true;
    }
    if (IsZero(x) && IsZero(y)) {
        return true;
    }
    // y^2 = x^3 + a x + b, in Montgomery form.
    uint64_t r2[4];
    fp256::Load(r2, params->p.r2);
    fp256::Load(b, params->b);
    c.Mul(xm, x, r2);
    c.Mul(ym, y, r2);
    c.Sqr(lhs, ym);
    c.Sqr(t, xm);
    c.Add(t, t, c.a);
    c.Mul(rhs, t, xm);
    c.Add(rhs, rhs, b);
    return !fp256::IsEqual(lhs, rhs);
}

void LoadPoint(uint64_t* pt, const uint32_t* in) {
    for (int i = 0; i < 3; ++i) {
        fp256::Load(pt + 4 * i, in + 8 * i);
    }
}

void StorePoint(uint32_t* out, const uint64_t* pt) {
    for (int i = 0; i < 3; ++i) {
        fp256::Store(out + 8 * i, pt + 4 * i);
    }
}

// k mod q for any 256-bit k.
void ReduceQ(const R3410ParamSet* params, uint64_t* k) {
    fp256::Modulus q;
    fp256::Init(&q, &params->q);
    fp256::ModMod(q, k);
}

// k G for k < q: from the base point's table when the curve has one,
// otherwise by the general multiplication.
void BaseMul(const R3410ParamSet* params, const Curve& c, uint64_t* out, const uint64_t* k) {
    const R3410BaseRow* rows = R3410FindBaseTable(params);
    if (rows) {
        MulBaseSecret(c, out, rows, k);
    } else {
        uint64_t g[12];
        LoadPoint(g, params->base);
        MulSecret(c, out, g, k);
    }
}

}  // namespace

void EC_PC_MONT_Double(const R3410ParamSet* params, uint32_t* out, const uint32_t* in) {
    const Curve c(params);
    uint64_t pt[12];
    LoadPoint(pt, in);
    CompleteDouble(c, pt, pt);
    StorePoint(out, pt);
}

void EC_PC_MONT_FullAdd(const R3410ParamSet* params, uint32_t* out, const uint32_t* a,
                        const uint32_t* b) {
    const Curve c(params);
    uint64_t pa[12], pb[12];
    LoadPoint(pa, a);
    LoadPoint(pb, b);
    CompleteAdd(c, pa, pa, pb);
    StorePoint(out, pa);
}

void EC_PC_MONT_Mul(const R3410ParamSet* params, uint32_t* out, const uint32_t* in,
                    const uint32_t* k) {
    const Curve c(params);
    uint64_t pt[12], kw[4];
    LoadPoint(pt, in);
    fp256::Load(kw, k);
    CompleteMul(c, pt, pt, kw);
    StorePoint(out, pt);
    Wipe(kw, sizeof(kw));
    Wipe(pt, sizeof(pt));
}

void EC_PC2X_MONT(const R3410ParamSet* params, uint32_t* out_x, const uint32_t* in) {
    const Curve c(params);
    uint64_t pt[12], zi2[4];
    LoadPoint(pt, in);
    InverseZ(params, c, zi2, nullptr, pt);
    c.Mul(pt, pt, zi2);
    fp256::Store(out_x, pt);
}

void R3410_256_PubKey(const R3410ParamSet* params, uint8_t* pub64, const uint8_t* priv32) {
    // k G = (k mod q) G: G has order q.
    const Curve c(params);
    uint64_t k[4], pt[12], x[4], y[4];
    LoadNum(k, priv32);
    ReduceQ(params, k);
    BaseMul(params, c, pt, k);
    ToAffine(params, c, x, y, pt);
    StoreNum(pub64, x);
    StoreNum(pub64 + 32, y);
    Wipe(k, sizeof(k));
    Wipe(pt, sizeof(pt));
}

namespace {

// x, y = affine k * peer for k < q, after checking the peer point. On the
// cofactor-4 curve the peer is first multiplied by 4: for a peer in the
// subgroup of order q this is the same as multiplying k by 4 modulo q, and it
// removes any small-order part a forged point carries. A shared point at
// infinity is refused.
int32_t Agree(const R3410ParamSet* params, uint64_t* x, uint64_t* y, const uint64_t* k,
              const uint8_t* peer64) {
    const Curve c(params);
    uint64_t px[4], py[4], pt[12];
    LoadNum(px, peer64);
    LoadNum(py, peer64 + 32);
    if (BadPoint(params, c, px, py)) {
        return R3410_BAD_POINT;
    }
    FromAffine(params, c, pt, px, py);
    if (params->curve & kCurveCofactor4) {
        Double(c, pt, pt);
        Double(c, pt, pt);
        // A point of order 1, 2 or 4 (public: it is the peer's).
        if (AtInfinity(pt)) {
            return R3410_BAD_POINT;
        }
    }
    // The point now has order q.
    MulSecret(c, pt, pt, k);
    const bool at_infinity = IsZero(pt + 8) != 0;
    ToAffine(params, c, x, y, pt);
    Wipe(pt, sizeof(pt));
    return at_infinity ? R3410_BAD_POINT : 0;
}

}  // namespace

int32_t R3410_256_ECDHE(const R3410ParamSet* params, uint8_t* out32, const uint8_t* priv32,
                        const uint8_t* peer64) {
    uint64_t k[4], x[4], y[4];
    LoadNum(k, priv32);
    ReduceQ(params, k);
    int32_t rc = Agree(params, x, y, k, peer64);
    if (rc != 0) {
        ClearBytes(out32, 32);
    } else {
        StoreNum(out32, x);
    }
    Wipe(k, sizeof(k));
    Wipe(x, sizeof(x));
    Wipe(y, sizeof(y));
    return rc;
}

int32_t R3410_256_DHShareKey(const R3410ParamSet* params, uint8_t* out64, const uint8_t* priv32,
                             const uint8_t* peer64, const uint8_t* ukm32) {
    fp256::Modulus q;
    fp256::Init(&q, &params->q);
    uint64_t k[4], u[4], x[4], y[4], r2[4];
    LoadNum(k, priv32);
    LoadNum(u, ukm32);
    fp256::Load(r2, params->q.r2);
    fp256::ModMod(q, k);
    fp256::ModMod(q, u);
    fp256::Mul(q, k, k, u);
    fp256::Mul(q, k, k, r2);  // ukm * priv mod q
    int32_t rc = Agree(params, x, y, k, peer64);
    if (rc != 0) {
        ClearBytes(out64, 64);
    } else {
        StoreNum(out64, x);
        StoreNum(out64 + 32, y);
    }
    Wipe(k, sizeof(k));
    Wipe(u, sizeof(u));
    Wipe(x, sizeof(x));
    Wipe(y, sizeof(y));
    return rc;
}

void R3410_256_MulEPoint(const R3410ParamSet* params, uint8_t* out64, const uint8_t* point64,
                         const uint8_t* k32) {
    const Curve c(params);
    uint64_t k[4], x[4], y[4], pt[12];
    LoadNum(k, k32);
    LoadNum(x, point64);
    LoadNum(y, point64 + 32);
    FromAffine(params, c, pt, x, y);
    CompleteMul(c, pt, pt, k);
    ToAffine(params, c, x, y, pt);
    StoreNum(out64, x);
    StoreNum(out64 + 32, y);
    Wipe(k, sizeof(k));
    Wipe(pt, sizeof(pt));
}

int32_t R3410_256_Sign(const R3410ParamSet* params, uint8_t* sig64, const uint8_t* e32,
                       const uint8_t* k32, const uint8_t* d32) {
    const Curve c(params);
    fp256::Modulus q;
    fp256::Init(&q, &params->q);
    uint64_t k[4], d[4], e[4], r[4], s[4], pt[12];
    int32_t rc = -1;
    LoadNum(k, k32);
    LoadNum(d, d32);
    LoadNum(e, e32);
    fp256::ModMod(q, k);
    if (!IsZero(k)) {
        BaseMul(params, c, pt, k);
        uint64_t zi2[4];
        InverseZ(params, c, zi2, nullptr, pt);
        c.Mul(r, pt, zi2);
        c.Mul(r, r, kPlainOne);
        fp256::ModMod(q, r);
        if (!IsZero(r)) {
            fp256::ModMod(q, e);
            if (IsZero(e)) {
                e[0] = 1;
            }
            // s = r d + k e: the products carry R^-1, the last step removes it.
            uint64_t r2[4];
            fp256::Load(r2, params->q.r2);
            fp256::Mul(q, s, r, d);
            fp256::Mul(q, e, k, e);
            fp256::Add(q, s, s, e);
            fp256::Mul(q, s, s, r2);
            if (!IsZero(s)) {
                StoreNum(sig64, r);
                StoreNum(sig64 + 32, s);
                rc = 0;
            }
        }
    }
    Wipe(k, sizeof(k));
    Wipe(d, sizeof(d));
    Wipe(e, sizeof(e));
    Wipe(s, sizeof(s));
    Wipe(pt, sizeof(pt));
    return rc;
}

namespace {

// True when the affine x of pt reduced mod q is r (r < q), without an
// inversion: x = r + j q for some j with r + j q < p, that is X = (r + j q)
// Z^2. The point at infinity (x = 0 for the comparison) never matches, as
// r > 0.
bool XModQIs(const R3410ParamSet* params, const Curve& c, const fp256::Modulus& q,
             const uint64_t* pt, const uint64_t* r) {
    if (AtInfinity(pt)) {
        return false;
    }
    uint64_t zz[4], r2[4], cand[4], t[4], d[4];
    c.Sqr(zz, pt + 8);
    fp256::Load(r2, params->p.r2);
    Copy(cand, r, 4);
    while (fp256::Sub4(d, cand, c.p.m)) {  // while cand < p
        c.Mul(t, cand, r2);
        c.Mul(t, t, zz);
        if (fp256::IsEqual(t, pt)) {
            return true;
        }
        if (fp256::Add4(cand, cand, q.m)) {
            break;
        }
    }
    return false;
}

// z1 G + z2 Q by the general multiplication: for a key that is no point of
// the curve it gives the result such a key has always given.
__attribute__((noinline)) void CheckSumGeneral(const R3410ParamSet* params, const Curve& c,
                                               uint64_t* out, const uint64_t* z1,
                                               const uint64_t* z2, const uint64_t* x,
                                               const uint64_t* y) {
    uint64_t g[12], qp[12];
    LoadPoint(g, params->base);
    CompleteMul(c, out, g, z1);
    FromAffine(params, c, qp, x, y);
    CompleteMul(c, qp, qp, z2);
    CompleteAdd(c, out, out, qp);
}

}  // namespace

int32_t R3410_256_Check(const R3410ParamSet* params, const uint8_t* e32, const uint8_t* sig64,
                        const uint8_t* pub64) {
    const Curve c(params);
    fp256::Modulus q;
    fp256::Init(&q, &params->q);
    uint64_t r[4], s[4], e[4], v[4], z1[4], z2[4], cp[12], qp[12], t[4];
    LoadNum(r, sig64);
    LoadNum(s, sig64 + 32);
    if (IsZero(r) || !fp256::Sub4(t, r, q.m) || IsZero(s) || !fp256::Sub4(t, s, q.m)) {
        return -1;
    }
    LoadNum(e, e32);
    fp256::ModMod(q, e);
    if (IsZero(e)) {
        e[0] = 1;
    }
    uint64_t r2[4], qm2[4];
    fp256::Load(r2, params->q.r2);
    fp256::Load(qm2, params->q.m_minus_2);
    fp256::Mul(q, e, e, r2);
    fp256::Power(q, v, e, qm2);  // e^-1 in Montgomery form
    fp256::Mul(q, z1, s, v);     // s / e
    fp256::Neg(q, z2, r);
    fp256::Mul(q, z2, z2, v);  // -r / e

    uint64_t x[4], y[4];
    LoadNum(x, pub64);
    LoadNum(y, pub64 + 32);
    const R3410BaseRow* rows = R3410FindBaseTable(params);
    if (rows && !BadPoint(params, c, x, y)) {
        // Everything here is public: the variable-time forms serve.
        MulBasePublic(c, cp, rows, z1);
        FromAffine(params, c, qp, x, y);
        MulPublic(c, qp, qp, z2);
        AddPublic(c, cp, cp, qp);
    } else {
        CheckSumGeneral(params, c, cp, z1, z2, x, y);
    }
    if (XModQIs(params, c, q, cp, r)) {
        return 0;
    }
    // Which word differs: the affine x itself.
    ToAffine(params, c, x, y, cp);
    fp256::ModMod(q, x);
    return MemCmpDD(x, r, 4);
}
