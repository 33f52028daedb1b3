#include "gost/mtmntmul256c.h"

const uint32_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};

namespace {

// r = a - b over eight words; returns the borrow (0 or 1).
inline uint32_t Sub256(uint32_t* r, const uint32_t* a, const uint32_t* b) {
    uint64_t borrow = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
        r[i] = static_cast<uint32_t>(d);
        borrow = (d >> 32) & 1;
    }
    return static_cast<uint32_t>(borrow);
}

// r = a + b over eight words; returns the carry (0 or 1).
inline uint32_t Add256(uint32_t* r, const uint32_t* a, const uint32_t* b) {
    uint64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t s = static_cast<uint64_t>(a[i]) + b[i] + carry;
        r[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    return static_cast<uint32_t>(carry);
}

// out = t - m when the 257-bit value carry:t is at least m, else t.
inline void ReduceOnce(const uint32_t* m, uint32_t* out, const uint32_t* t, uint32_t carry) {
    uint32_t d[8];
    uint32_t borrow = Sub256(d, t, m);
    // Keep the difference unless it borrowed with no carry to pay for it.
    uint32_t keep_t = c256::Opaque(borrow & (carry ^ 1));
    uint32_t mask = keep_t - 1;  // all-ones: take d
    for (int i = 0; i < 8; ++i) {
        out[i] = (d[i] & mask) | (t[i] & ~mask);
    }
}

}  // namespace

void C256MontMult(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a,
                  const uint32_t* b) {
    // Word by word: t += a * b[i], then t += u * m with u = t[0] * n0, which
    // clears the low word, and t is shifted down one word. Each step fits 64
    // bits: (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
    const uint32_t* m = ctx->m;
    const uint32_t n0 = static_cast<uint32_t>(ctx->n0);
    uint32_t t[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        uint64_t c = 0;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            c = static_cast<uint64_t>(a[j]) * b[i] + t[j] + c;
            t[j] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        c += t[8];
        t[8] = static_cast<uint32_t>(c);
        t[9] = static_cast<uint32_t>(c >> 32);
        const uint32_t u = t[0] * n0;
        c = (static_cast<uint64_t>(u) * m[0] + t[0]) >> 32;
#pragma GCC unroll 8
        for (int j = 1; j < 8; ++j) {
            c = static_cast<uint64_t>(u) * m[j] + t[j] + c;
            t[j - 1] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        c += t[8];
        t[7] = static_cast<uint32_t>(c);
        t[8] = t[9] + static_cast<uint32_t>(c >> 32);
    }
    ReduceOnce(m, out, t, t[8]);
}

void C256MontQuad(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a) {
    C256MontMult(ctx, out, a, a);
}

void C256MontPower(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* base,
                   const uint32_t* e) {
    uint32_t b[8];
    uint32_t r[8];
    c256::Copy(b, base, 8);
    C256MontOne(ctx, r);
    int top = 7;
    while (top >= 0 && e[top] == 0) {
        --top;
    }
    for (int w = top; w >= 0; --w) {
        for (int bit = 31; bit >= 0; --bit) {
            C256MontQuad(ctx, r, r);
            if ((e[w] >> bit) & 1) {
                C256MontMult(ctx, r, r, b);
            }
        }
    }
    c256::Copy(out, r, 8);
}

void C256MontOne(const MontgomeryModulus* ctx, uint32_t* out) {
    C256MontMult(ctx, out, ctx->r2, one);
}

void C256AddMod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a, const uint32_t* b) {
    uint32_t s[8];
    uint32_t carry = Add256(s, a, b);
    ReduceOnce(ctx->m, out, s, carry);
}

void C256SubMod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a, const uint32_t* b) {
    uint32_t d[8];
    uint32_t mask = 0 - Sub256(d, a, b);
    uint32_t madd[8];
    for (int i = 0; i < 8; ++i) {
        madd[i] = ctx->m[i] & mask;
    }
    Add256(out, d, madd);
}

void C256Mul2Mod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a) {
    C256AddMod(ctx, out, a, a);
}

void C256Div2Mod(const MontgomeryModulus* ctx, uint32_t* out, const uint32_t* a) {
    uint32_t mask = 0 - c256::Opaque(a[0] & 1);
    uint32_t madd[8];
    for (int i = 0; i < 8; ++i) {
        madd[i] = ctx->m[i] & mask;
    }
    uint32_t s[8];
    uint32_t carry = Add256(s, a, madd);
    for (int i = 0; i < 7; ++i) {
        out[i] = (s[i] >> 1) | (s[i + 1] << 31);
    }
    out[7] = (s[7] >> 1) | (carry << 31);
}

void C256ModMod(const MontgomeryModulus* ctx, uint32_t* a) {
    // Shift-and-subtract long division: m << s for s from the largest shift
    // that keeps it within 256 bits down to 0, each subtracted when it fits.
    // The number of steps depends on m only.
    const uint32_t* m = ctx->m;
    int top = 7;
    while (top > 0 && m[top] == 0) {
        --top;
    }
    int bits = top * 32;
    for (uint32_t w = m[top]; w != 0; w >>= 1) {
        ++bits;
    }
    for (int s = 256 - bits; s >= 0; --s) {
        uint32_t t[8];
        const int ws = s / 32;
        const int bs = s % 32;
        for (int i = 0; i < 8; ++i) {
            int j = i - ws;
            uint32_t lo = j >= 0 ? m[j] : 0;
            uint32_t lower = j >= 1 ? m[j - 1] : 0;
            t[i] = bs == 0 ? lo : (lo << bs) | (lower >> (32 - bs));
        }
        uint32_t d[8];
        uint32_t mask = c256::Opaque(Sub256(d, a, t)) - 1;  // all-ones: a >= t
        for (int i = 0; i < 8; ++i) {
            a[i] = (d[i] & mask) | (a[i] & ~mask);
        }
    }
}

int32_t C256ValidateMod(const MontgomeryModulus* ctx, const uint32_t* a) {
    uint32_t d[8];
    if (c256::IsZero(a) || !Sub256(d, a, ctx->m)) {
        return 1;
    }
    return 0;
}
