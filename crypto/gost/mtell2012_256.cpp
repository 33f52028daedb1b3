#include "gost/mtell2012_256.h"

#include "gost/mtmem32_64.h"

namespace {

using c256::Copy;
using c256::IsZero;
using c256::Select;
using c256::Wipe;

constexpr uint64_t kCurveAMinus3 = 1;
constexpr uint64_t kCurveCofactor4 = 4;

// Field operations modulo p.
struct Fp {
    const MontgomeryModulus* m;
    void Mul(uint32_t* o, const uint32_t* a, const uint32_t* b) const { C256MontMult(m, o, a, b); }
    void Sqr(uint32_t* o, const uint32_t* a) const { C256MontQuad(m, o, a); }
    void Add(uint32_t* o, const uint32_t* a, const uint32_t* b) const { C256AddMod(m, o, a, b); }
    void Sub(uint32_t* o, const uint32_t* a, const uint32_t* b) const { C256SubMod(m, o, a, b); }
    void Dbl(uint32_t* o, const uint32_t* a) const { C256Mul2Mod(m, o, a); }
    void Half(uint32_t* o, const uint32_t* a) const { C256Div2Mod(m, o, a); }
};

uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void LoadNum(uint32_t* out, const uint8_t* in) {
    for (int i = 0; i < 8; ++i) {
        out[i] = Load32(in + 4 * i);
    }
}

void StoreNum(uint8_t* out, const uint32_t* in) {
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<uint8_t>(in[i]);
        out[4 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
        out[4 * i + 2] = static_cast<uint8_t>(in[i] >> 16);
        out[4 * i + 3] = static_cast<uint8_t>(in[i] >> 24);
    }
}

void ClearBytes(uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = 0;
    }
}

// R mod p, the Z of the base point.
const uint32_t* MontOneP(const R3410ParamSet* params) {
    return params->base + 16;
}

// The point at infinity as the doubling returns it: (1, 1, 0).
void SetInfinity(const R3410ParamSet* params, uint32_t* pt) {
    Copy(pt, MontOneP(params), 8);
    Copy(pt + 8, MontOneP(params), 8);
    for (int i = 16; i < 24; ++i) {
        pt[i] = 0;
    }
}

// Affine plain (x, y) to Jacobian Montgomery form.
void FromAffine(const R3410ParamSet* params, uint32_t* pt, const uint32_t* x, const uint32_t* y) {
    C256MontMult(&params->p, pt, x, params->p.r2);
    C256MontMult(&params->p, pt + 8, y, params->p.r2);
    Copy(pt + 16, MontOneP(params), 8);
}

// Jacobian Montgomery point to affine plain (x, y); infinity gives (0, 0).
void ToAffine(const R3410ParamSet* params, uint32_t* x, uint32_t* y, const uint32_t* pt) {
    const Fp f{&params->p};
    uint32_t zi[8], zi2[8];
    C256MontPower(&params->p, zi, pt + 16, params->p.m_minus_2);
    f.Sqr(zi2, zi);
    f.Mul(x, pt, zi2);
    f.Mul(x, x, one);
    f.Mul(zi2, zi2, zi);
    f.Mul(y, pt + 8, zi2);
    f.Mul(y, y, one);
}

// True when (x, y) is not a valid finite point of the curve: a coordinate
// not below p, (0, 0) (the usual encoding of infinity), or off the curve.
bool BadPoint(const R3410ParamSet* params, const uint32_t* x, const uint32_t* y) {
    const Fp f{&params->p};
    uint32_t xm[8], ym[8], lhs[8], rhs[8], t[8];
    // Range: x mod p must leave x unchanged, likewise y.
    Copy(xm, x, 8);
    Copy(ym, y, 8);
    C256ModMod(&params->p, xm);
    C256ModMod(&params->p, ym);
    if (!c256::IsEqual(xm, x) || !c256::IsEqual(ym, y)) {
        return true;
    }
    if (IsZero(x) && IsZero(y)) {
        return true;
    }
    // y^2 = x^3 + a x + b, in Montgomery form.
    C256MontMult(&params->p, xm, x, params->p.r2);
    C256MontMult(&params->p, ym, y, params->p.r2);
    f.Sqr(lhs, ym);
    f.Sqr(t, xm);
    f.Add(t, t, params->a);
    f.Mul(rhs, t, xm);
    f.Add(rhs, rhs, params->b);
    return !c256::IsEqual(lhs, rhs);
}

// Booth digit i (0..64) of the signed radix-16 form of k: k = sum d_i 16^i,
// d_i in -8..8. Returns |d_i| and sets neg to all-ones when d_i < 0.
uint32_t BoothDigit(const uint32_t* k, int i, uint32_t* neg) {
    // Bits 4i-1 .. 4i+3; bit -1 and bits from 256 up are 0.
    const int lo = 4 * i - 1;
    uint32_t w;
    if (lo < 0) {
        w = (k[0] & 0xf) << 1;
    } else {
        const int word = lo / 32;
        const int bit = lo % 32;
        uint64_t two = k[word];
        if (word + 1 < 8) {
            two |= static_cast<uint64_t>(k[word + 1]) << 32;
        }
        w = static_cast<uint32_t>(two >> bit) & 0x1f;
    }
    // d = (w >> 1) + (w & 1) - 16 * (w >> 4).
    const uint32_t sign = w >> 4;
    const uint32_t d = (w >> 1) + (w & 1);  // 0..16
    const uint32_t s = 0 - c256::Opaque(sign);
    *neg = s;
    return ((16 - d) & s) | (d & ~s);
}

// out = the table entry for |digit| (0 = infinity), negated when neg is set.
// Reads every entry.
void Lookup(const R3410ParamSet* params, uint32_t* out, const uint32_t (*table)[24], uint32_t abs,
            uint32_t neg) {
    SetInfinity(params, out);
    for (uint32_t j = 1; j <= 8; ++j) {
        Select(out, table[j - 1], c256::ZeroMask32(abs ^ j), 24);
    }
    uint32_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t ny[8];
    C256SubMod(&params->p, ny, zero, out + 8);
    Select(out + 8, ny, neg, 8);
}

}  // namespace

void EC_PC_MONT_Double(const R3410ParamSet* params, uint32_t* out, const uint32_t* in) {
    const Fp f{&params->p};
    const uint32_t* X = in;
    const uint32_t* Y = in + 8;
    const uint32_t* Z = in + 16;
    uint32_t m[8], s[8], t[8], y2[8], r[24];
    const uint32_t both_zero = IsZero(X) & IsZero(Y);
    f.Sqr(t, Z);  // Z^2
    if (params->curve & kCurveAMinus3) {
        uint32_t u[8];
        f.Sub(u, X, t);
        f.Add(t, X, t);
        f.Mul(m, u, t);  // (X - Z^2)(X + Z^2)
        f.Dbl(t, m);
        f.Add(m, m, t);
    } else {
        f.Sqr(t, t);
        f.Mul(t, t, params->a);  // a Z^4
        f.Sqr(m, X);
        f.Dbl(s, m);
        f.Add(m, m, s);
        f.Add(m, m, t);  // 3 X^2 + a Z^4
    }
    f.Mul(r + 16, Y, Z);
    f.Dbl(r + 16, r + 16);  // Z' = 2 Y Z
    f.Sqr(y2, Y);
    f.Mul(s, X, y2);
    f.Dbl(s, s);
    f.Dbl(s, s);  // S = 4 X Y^2
    f.Sqr(r, m);
    f.Sub(r, r, s);
    f.Sub(r, r, s);  // X' = M^2 - 2S
    f.Sqr(y2, y2);
    f.Dbl(y2, y2);
    f.Dbl(y2, y2);
    f.Dbl(y2, y2);  // 8 Y^4
    f.Sub(t, s, r);
    f.Mul(r + 8, m, t);
    f.Sub(r + 8, r + 8, y2);  // Y' = M (S - X') - 8 Y^4
    uint32_t inf[24];
    SetInfinity(params, inf);
    Select(r, inf, both_zero, 24);
    Copy(out, r, 24);
}

void EC_PC_MONT_FullAdd(const R3410ParamSet* params, uint32_t* out, const uint32_t* a,
                        const uint32_t* b) {
    const Fp f{&params->p};
    const uint32_t *X1 = a, *Y1 = a + 8, *Z1 = a + 16;
    const uint32_t *X2 = b, *Y2 = b + 8, *Z2 = b + 16;
    uint32_t u1[8], u2[8], s1[8], s2[8], h[8], r[8], t[8], r3[24];

    const uint32_t a_inf = IsZero(Z1);
    const uint32_t b_inf = IsZero(Z2);

    f.Sqr(t, Z2);
    f.Mul(u1, X1, t);  // U1 = X1 Z2^2
    f.Mul(t, t, Z2);
    f.Mul(s1, Y1, t);  // S1 = Y1 Z2^3
    f.Sqr(t, Z1);
    f.Mul(u2, X2, t);  // U2 = X2 Z1^2
    f.Mul(t, t, Z1);
    f.Mul(s2, Y2, t);  // S2 = Y2 Z1^3
    f.Sub(h, u1, u2);
    f.Sub(r, s1, s2);
    const uint32_t same = IsZero(h) & IsZero(r);

    f.Mul(r3 + 16, Z1, Z2);
    f.Mul(r3 + 16, r3 + 16, h);  // Z3 = Z1 Z2 H (0 when H = 0)
    f.Add(u1, u1, u2);
    f.Sqr(t, h);
    f.Mul(u2, t, u1);  // V = H^2 (U1 + U2)
    f.Mul(t, t, h);    // H^3
    f.Sqr(r3, r);
    f.Sub(r3, r3, u2);  // X3 = r^2 - V
    f.Sub(u2, u2, r3);
    f.Sub(u2, u2, r3);
    f.Mul(u2, u2, r);  // r (V - 2 X3)
    f.Add(s1, s1, s2);
    f.Mul(t, t, s1);
    f.Sub(u2, u2, t);
    f.Half(r3 + 8, u2);  // Y3

    // Equal operands: the doubling. Opposite ones already gave Z3 = 0.
    uint32_t d[24];
    EC_PC_MONT_Double(params, d, a);
    Select(r3, d, same & ~a_inf & ~b_inf, 24);
    Select(r3, b, a_inf, 24);
    Select(r3, a, b_inf & ~a_inf, 24);
    Copy(out, r3, 24);
}

void EC_PC_MONT_Mul(const R3410ParamSet* params, uint32_t* out, const uint32_t* in,
                    const uint32_t* k) {
    uint32_t table[8][24];  // 1P .. 8P
    uint32_t t[24];
    Copy(table[0], in, 24);
    EC_PC_MONT_Double(params, table[1], in);
    for (int j = 2; j < 8; ++j) {
        EC_PC_MONT_FullAdd(params, table[j], table[j - 1], table[0]);
    }
    uint32_t neg;
    uint32_t abs = BoothDigit(k, 64, &neg);
    Lookup(params, out, table, abs, neg);
    for (int i = 63; i >= 0; --i) {
        for (int n = 0; n < 4; ++n) {
            EC_PC_MONT_Double(params, out, out);
        }
        abs = BoothDigit(k, i, &neg);
        Lookup(params, t, table, abs, neg);
        EC_PC_MONT_FullAdd(params, out, out, t);
    }
    const uint32_t kzero = IsZero(k);
    for (int i = 0; i < 24; ++i) {
        out[i] &= ~kzero;
    }
    Wipe(table, sizeof(table));
    Wipe(t, sizeof(t));
    Wipe(&abs, sizeof(abs));
    Wipe(&neg, sizeof(neg));
}

void EC_PC2X_MONT(const R3410ParamSet* params, uint32_t* out_x, const uint32_t* in) {
    uint32_t zi[8];
    C256MontPower(&params->p, zi, in + 16, params->p.m_minus_2);
    C256MontQuad(&params->p, zi, zi);
    C256MontMult(&params->p, out_x, in, zi);
}

void R3410_256_PubKey(const R3410ParamSet* params, uint8_t* pub64, const uint8_t* priv32) {
    uint32_t k[8], pt[24], x[8], y[8];
    LoadNum(k, priv32);
    EC_PC_MONT_Mul(params, pt, params->base, k);
    ToAffine(params, x, y, pt);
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
int32_t Agree(const R3410ParamSet* params, uint32_t* x, uint32_t* y, const uint32_t* k,
              const uint8_t* peer64) {
    uint32_t px[8], py[8], pt[24];
    LoadNum(px, peer64);
    LoadNum(py, peer64 + 32);
    if (BadPoint(params, px, py)) {
        return R3410_BAD_POINT;
    }
    FromAffine(params, pt, px, py);
    if (params->curve & kCurveCofactor4) {
        EC_PC_MONT_Double(params, pt, pt);
        EC_PC_MONT_Double(params, pt, pt);
    }
    EC_PC_MONT_Mul(params, pt, pt, k);
    const bool at_infinity = IsZero(pt + 16) != 0;
    ToAffine(params, x, y, pt);
    Wipe(pt, sizeof(pt));
    return at_infinity ? R3410_BAD_POINT : 0;
}

}  // namespace

int32_t R3410_256_ECDHE(const R3410ParamSet* params, uint8_t* out32, const uint8_t* priv32,
                        const uint8_t* peer64) {
    uint32_t k[8], t[8], x[8], y[8];
    // k = priv mod q, by two Montgomery multiplications.
    LoadNum(t, priv32);
    C256MontMult(&params->q, k, one, params->q.r2);
    C256MontMult(&params->q, k, k, t);
    int32_t rc = Agree(params, x, y, k, peer64);
    if (rc != 0) {
        ClearBytes(out32, 32);
    } else {
        StoreNum(out32, x);
    }
    Wipe(k, sizeof(k));
    Wipe(t, sizeof(t));
    Wipe(x, sizeof(x));
    Wipe(y, sizeof(y));
    return rc;
}

int32_t R3410_256_DHShareKey(const R3410ParamSet* params, uint8_t* out64, const uint8_t* priv32,
                             const uint8_t* peer64, const uint8_t* ukm32) {
    uint32_t k[8], u[8], x[8], y[8];
    LoadNum(k, priv32);
    LoadNum(u, ukm32);
    C256ModMod(&params->q, k);
    C256ModMod(&params->q, u);
    C256MontMult(&params->q, k, k, u);
    C256MontMult(&params->q, k, k, params->q.r2);  // ukm * priv mod q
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
    uint32_t k[8], x[8], y[8], pt[24];
    LoadNum(k, k32);
    LoadNum(x, point64);
    LoadNum(y, point64 + 32);
    FromAffine(params, pt, x, y);
    EC_PC_MONT_Mul(params, pt, pt, k);
    ToAffine(params, x, y, pt);
    StoreNum(out64, x);
    StoreNum(out64 + 32, y);
    Wipe(k, sizeof(k));
    Wipe(pt, sizeof(pt));
}

int32_t R3410_256_Sign(const R3410ParamSet* params, uint8_t* sig64, const uint8_t* e32,
                       const uint8_t* k32, const uint8_t* d32) {
    const MontgomeryModulus* q = &params->q;
    uint32_t k[8], d[8], e[8], r[8], s[8], pt[24];
    int32_t rc = -1;
    LoadNum(k, k32);
    LoadNum(d, d32);
    LoadNum(e, e32);
    C256ModMod(q, k);
    if (!IsZero(k)) {
        EC_PC_MONT_Mul(params, pt, params->base, k);
        EC_PC2X_MONT(params, r, pt);
        C256MontMult(&params->p, r, r, one);
        C256ModMod(q, r);
        if (!IsZero(r)) {
            C256ModMod(q, e);
            if (IsZero(e)) {
                e[0] = 1;
            }
            // s = r d + k e: the products carry R^-1, the last step removes it.
            C256MontMult(q, s, r, d);
            C256MontMult(q, e, k, e);
            C256AddMod(q, s, s, e);
            C256MontMult(q, s, s, q->r2);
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

int32_t R3410_256_Check(const R3410ParamSet* params, const uint8_t* e32, const uint8_t* sig64,
                        const uint8_t* pub64) {
    const MontgomeryModulus* q = &params->q;
    uint32_t r[8], s[8], e[8], v[8], z1[8], z2[8], c[24], qp[24];
    LoadNum(r, sig64);
    LoadNum(s, sig64 + 32);
    if (C256ValidateMod(q, r) || C256ValidateMod(q, s)) {
        return -1;
    }
    LoadNum(e, e32);
    C256ModMod(q, e);
    if (IsZero(e)) {
        e[0] = 1;
    }
    C256MontMult(q, e, e, q->r2);
    C256MontPower(q, v, e, q->m_minus_2);  // e^-1 in Montgomery form
    C256MontMult(q, z1, s, v);             // s / e
    uint32_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    C256SubMod(q, z2, zero, r);
    C256MontMult(q, z2, z2, v);  // -r / e

    uint32_t x[8], y[8];
    EC_PC_MONT_Mul(params, c, params->base, z1);
    LoadNum(x, pub64);
    LoadNum(y, pub64 + 32);
    FromAffine(params, qp, x, y);
    EC_PC_MONT_Mul(params, qp, qp, z2);
    EC_PC_MONT_FullAdd(params, c, c, qp);
    ToAffine(params, x, y, c);
    C256ModMod(q, x);

    uint64_t rw[4], xw[4];
    for (int i = 0; i < 4; ++i) {
        rw[i] = r[2 * i] | static_cast<uint64_t>(r[2 * i + 1]) << 32;
        xw[i] = x[2 * i] | static_cast<uint64_t>(x[2 * i + 1]) << 32;
    }
    return MemCmpDD(xw, rw, 4);
}
