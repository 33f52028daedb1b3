// GOST R 34.11-94 step function and hash.
//
// 256-bit values are four 64-bit words, word 0 the least significant (the
// standard's y1). The step function follows the standard: four keys from H
// and the block, four GOST 28147-89 encryptions of the words of H, and the
// mixing H' = psi^61(H ^ psi(M ^ psi^12(S))). The mixing is linear over the
// sixteen 16-bit words; psi^12 and psi^61 are 16x16 bit matrices computed at
// compile time.
#include "gost/hash32.h"

#include "gost/gost_bytes.h"

namespace {

// The key schedule constant C3 (C2 = C4 = 0), least significant word first.
constexpr uint64_t kC3[4] = {0xff00ff00ff00ff00, 0x00ff00ff00ff00ff, 0xff0000ff00ffff00,
                             0xff00ffff000000ff};

// A linear map of the sixteen 16-bit words: output word i is the XOR of the
// input words j with bit j of row[i] set.
struct WordMatrix {
    uint16_t row[16];
};

// psi(y16 || ... || y1) = (y1 ^ y2 ^ y3 ^ y4 ^ y13 ^ y16) || y16 || ... || y2.
constexpr WordMatrix Psi() {
    WordMatrix m{};
    for (int i = 0; i < 15; ++i) {
        m.row[i] = static_cast<uint16_t>(1u << (i + 1));
    }
    m.row[15] = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 12) | (1u << 15);
    return m;
}

// a after b.
constexpr WordMatrix Compose(const WordMatrix& a, const WordMatrix& b) {
    WordMatrix m{};
    for (int i = 0; i < 16; ++i) {
        uint16_t r = 0;
        for (int j = 0; j < 16; ++j) {
            if ((a.row[i] >> j) & 1) {
                r ^= b.row[j];
            }
        }
        m.row[i] = r;
    }
    return m;
}

constexpr WordMatrix PsiPower(int n) {
    WordMatrix m{};
    for (int i = 0; i < 16; ++i) {
        m.row[i] = static_cast<uint16_t>(1u << i);
    }
    for (int k = 0; k < n; ++k) {
        m = Compose(Psi(), m);
    }
    return m;
}

constexpr WordMatrix kPsi1 = PsiPower(1);
constexpr WordMatrix kPsi12 = PsiPower(12);
constexpr WordMatrix kPsi61 = PsiPower(61);

inline uint16_t Word16(const uint64_t* v, int j) {
    return static_cast<uint16_t>(v[j >> 2] >> (16 * (j & 3)));
}

// out = mat(in) on sixteen 16-bit words. The rows are compile-time constants,
// so the unrolled loops leave only the XORs.
inline __attribute__((always_inline)) void Apply(const WordMatrix& mat, const uint16_t* in,
                                                 uint16_t* out) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        uint16_t acc = 0;
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) {
            if ((mat.row[i] >> j) & 1) {
                acc ^= in[j];
            }
        }
        out[i] = acc;
    }
}

// H = psi^61(H ^ psi(M ^ psi^12(S))), in the standard's order: its three
// products take about 210 XORs of words, where the single powers psi^61,
// psi^62 and psi^74 applied to H, M and S took about 400.
inline __attribute__((always_inline)) void Mix(uint64_t* h, const uint64_t* m, const uint64_t* s) {
    uint16_t hw[16], mw[16], sw[16], a[16], b[16], c[16];
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        hw[j] = Word16(h, j);
        mw[j] = Word16(m, j);
        sw[j] = Word16(s, j);
    }
    Apply(kPsi12, sw, a);
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        a[j] ^= mw[j];
    }
    Apply(kPsi1, a, b);
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        b[j] ^= hw[j];
    }
    Apply(kPsi61, b, c);
    uint64_t out[4] = {0, 0, 0, 0};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        out[i >> 2] |= uint64_t{c[i]} << (16 * (i & 3));
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        h[i] = out[i];
    }
}

// A(y4 || y3 || y2 || y1) = (y1 ^ y2) || y4 || y3 || y2 on 64-bit words.
inline void A(uint64_t* y) {
    const uint64_t t = y[0] ^ y[1];
    y[0] = y[1];
    y[1] = y[2];
    y[2] = y[3];
    y[3] = t;
}

// P: key byte i + 4k is byte 8i + k of w, so round key k (bytes 4k..4k+3)
// gathers byte k of each of the four words, word 0 lowest. Done as a byte
// transpose: pairs of words interleave bytes, then pairs of those 16-bit lanes.
inline void P(uint32_t* key, const uint64_t* w) {
    constexpr uint64_t kLo8 = 0x00FF00FF00FF00FF;
    constexpr uint64_t kLo16 = 0x0000FFFF0000FFFF;
    // 16-bit lanes (byte k of w0 | byte k of w1 << 8) for even and odd k.
    const uint64_t e01 = (w[0] & kLo8) | ((w[1] & kLo8) << 8);
    const uint64_t o01 = ((w[0] >> 8) & kLo8) | (w[1] & ~kLo8);
    const uint64_t e23 = (w[2] & kLo8) | ((w[3] & kLo8) << 8);
    const uint64_t o23 = ((w[2] >> 8) & kLo8) | (w[3] & ~kLo8);
    // 32-bit lanes: k = 0 and 4, 2 and 6, 1 and 5, 3 and 7.
    const uint64_t k04 = (e01 & kLo16) | ((e23 & kLo16) << 16);
    const uint64_t k26 = ((e01 >> 16) & kLo16) | (e23 & ~kLo16);
    const uint64_t k15 = (o01 & kLo16) | ((o23 & kLo16) << 16);
    const uint64_t k37 = ((o01 >> 16) & kLo16) | (o23 & ~kLo16);
    key[0] = static_cast<uint32_t>(k04);
    key[4] = static_cast<uint32_t>(k04 >> 32);
    key[2] = static_cast<uint32_t>(k26);
    key[6] = static_cast<uint32_t>(k26 >> 32);
    key[1] = static_cast<uint32_t>(k15);
    key[5] = static_cast<uint32_t>(k15 >> 32);
    key[3] = static_cast<uint32_t>(k37);
    key[7] = static_cast<uint32_t>(k37 >> 32);
}

// The GOST 28147-89 round function over a round table: substitution and
// rotation by 11 through four sub-tables of 256 words. The sub-tables are
// taken as rows of one array, so that a row's offset becomes the load's
// displacement; added to a 32-bit index it cost an addition of its own.
using SubTables = const uint32_t (*)[256];

inline __attribute__((always_inline)) uint32_t F(SubTables t, uint32_t v) {
    return t[0][v & 0xFF] ^ t[1][(v >> 8) & 0xFF] ^ t[2][(v >> 16) & 0xFF] ^ t[3][v >> 24];
}

// Encrypts the four words of x, word j under the round keys k[j], with the
// rounds of the four blocks interleaved so that their lookups overlap.
//
// No stores may happen while the rounds run: a store whose address matches a
// table load in its low 12 bits can hold that load up, which made the speed
// swing with the stack's position. So the eight halves are plain variables
// that stay in registers, the function is kept out of line so that nothing
// else competes for the registers, and the key pointer passes through an
// empty asm statement each round, which makes the compiler reload the keys
// from the schedule instead of caching them in stack slots.
__attribute__((noinline)) void Encrypt4(SubTables t, const uint32_t (*k)[8], uint64_t* x) {
    uint32_t a0 = static_cast<uint32_t>(x[0]), b0 = static_cast<uint32_t>(x[0] >> 32);
    uint32_t a1 = static_cast<uint32_t>(x[1]), b1 = static_cast<uint32_t>(x[1] >> 32);
    uint32_t a2 = static_cast<uint32_t>(x[2]), b2 = static_cast<uint32_t>(x[2] >> 32);
    uint32_t a3 = static_cast<uint32_t>(x[3]), b3 = static_cast<uint32_t>(x[3] >> 32);
    // Rounds 1..24 take K0..K7 three times, rounds 25..32 K7..K0; the halves
    // alternate instead of being swapped, so the last round leaves N1 in b.
#pragma GCC unroll 32
    for (int r = 0; r < 32; r += 2) {
        const int ka = r < 24 ? (r & 7) : 7 - (r & 7);
        const int kb = r < 24 ? ((r + 1) & 7) : 7 - ((r + 1) & 7);
        asm("" : "+r"(k));  // see above
        b0 ^= F(t, a0 + k[0][ka]);
        b1 ^= F(t, a1 + k[1][ka]);
        b2 ^= F(t, a2 + k[2][ka]);
        b3 ^= F(t, a3 + k[3][ka]);
        a0 ^= F(t, b0 + k[0][kb]);
        a1 ^= F(t, b1 + k[1][kb]);
        a2 ^= F(t, b2 + k[2][kb]);
        a3 ^= F(t, b3 + k[3][kb]);
    }
    x[0] = (static_cast<uint64_t>(a0) << 32) | b0;
    x[1] = (static_cast<uint64_t>(a1) << 32) | b1;
    x[2] = (static_cast<uint64_t>(a2) << 32) | b2;
    x[3] = (static_cast<uint64_t>(a3) << 32) | b3;
}

// The step function: h = step(h, m) with the round table t.
void hash_step(const uint32_t* t, uint64_t* h, const uint64_t* m) {
    uint32_t keys[4][8];
    uint64_t u[4], v[4], w[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        u[i] = h[i];
        v[i] = m[i];
        w[i] = u[i] ^ v[i];
    }
    P(keys[0], w);
#pragma GCC unroll 3
    for (int j = 1; j < 4; ++j) {
        A(u);
        if (j == 2) {
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                u[i] ^= kC3[i];
            }
        }
        A(v);
        A(v);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            w[i] = u[i] ^ v[i];
        }
        P(keys[j], w);
    }

    uint64_t s[4] = {h[0], h[1], h[2], h[3]};
    Encrypt4(reinterpret_cast<SubTables>(t), keys, s);
    Mix(h, m, s);
}

inline void Load256(uint64_t* w, const uint8_t* p) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        w[i] = gost_load64le(p + 8 * i);
    }
}

inline void Store256(uint8_t* p, const uint64_t* w) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        gost_store64le(p + 8 * i, w[i]);
    }
}

// a += b modulo 2^256.
inline void Add256(uint64_t* a, const uint64_t* b) {
    uint64_t carry = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const uint64_t x = a[i] + carry;
        carry = x < carry;
        a[i] = x + b[i];
        carry += a[i] < x;
    }
}

// Compresses nblocks whole 32-byte blocks of data into the context.
void CompressBlocks(Hash32Context* ctx, const uint8_t* data, uint32_t nblocks) {
    uint64_t h[4], sigma[4], m[4];
    Load256(h, ctx->H);
    Load256(sigma, ctx->sigma);
    for (uint32_t n = nblocks; n != 0; --n, data += 32) {
        Load256(m, data);
        hash_step(ctx->table, h, m);
        Add256(sigma, m);
    }
    Store256(ctx->H, h);
    Store256(ctx->sigma, sigma);
    ctx->total += nblocks * 32;
}

}  // namespace

void Hash32Open(Hash32Context* ctx, const uint32_t* table) {
    __builtin_memset(ctx, 0, sizeof(*ctx));
    ctx->table = table;
}

void Hash32(Hash32Context* ctx, const void* data, uint32_t len) {
    if (len == 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (ctx->buffered != 0) {
        uint32_t take = 32 - ctx->buffered;
        if (take > len) {
            take = len;
        }
        __builtin_memcpy(ctx->buf + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        len -= take;
        if (ctx->buffered < 32) {
            return;
        }
        CompressBlocks(ctx, ctx->buf, 1);
        ctx->buffered = 0;
    }
    if (len >= 32) {
        CompressBlocks(ctx, p, len / 32);
        p += len & ~uint32_t{31};
        len &= 31;
    }
    if (len != 0) {
        __builtin_memcpy(ctx->buf, p, len);
        ctx->buffered = len;
    }
}

void Hash32Close(const Hash32Context* ctx, uint8_t* out32) {
    uint64_t h[4], sigma[4], m[4];
    Load256(h, ctx->H);
    Load256(sigma, ctx->sigma);
    if (ctx->buffered != 0) {
        uint8_t block[32] = {};
        __builtin_memcpy(block, ctx->buf, ctx->buffered);
        Load256(m, block);
        hash_step(ctx->table, h, m);
        Add256(sigma, m);
    }
    // The length in bits, taken modulo 2^32.
    const uint32_t bits = (ctx->total + ctx->buffered) * 8;
    const uint64_t length[4] = {bits, 0, 0, 0};
    hash_step(ctx->table, h, length);
    hash_step(ctx->table, h, sigma);
    Store256(out32, h);
}
