// The Streebog compression with the 512-bit state in one register: S as two
// byte permutes over the 256-byte substitution, P and L together as eight
// byte permutes and GF(2) affine transforms (GFNI).
//
// The state is held transposed: byte r of lane b is byte b of word r. Byte b
// of output word r of LPS(x) is the XOR over a of M_ba(pi(byte r of word a
// of x)), where M_ba is the 8x8 bit matrix taking byte a of l's input to
// byte b of its output. For each d, one byte permute puts byte r of word
// a = b + d (mod 8) at byte r of lane b, where the affine transform with M_ba
// maps it; the XOR over the eight d is LPS(x), transposed again. The round
// constants are stored transposed, and the chaining value, count and message
// are transposed on the way in and out.

// GCC 12's intrinsics start some results from a self-initialised
// "undefined" register and then warn about it at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include "gost/hash3411_consts.h"
#include "gost/hash3411_wide.h"

namespace {

// The affine matrices: kMat.m[d][b] is M_ba with a = b + d (mod 8). GFNI
// takes bit i of a result byte from matrix byte 7 - i.
struct Matrices {
    alignas(64) uint64_t m[8][8];
};

constexpr Matrices MakeMatrices() {
    Matrices r{};
    for (int d = 0; d < 8; ++d) {
        for (int b = 0; b < 8; ++b) {
            const int a = (b + d) & 7;
            uint64_t q = 0;
            for (int i = 0; i < 8; ++i) {
                uint64_t row = 0;
                for (int t = 0; t < 8; ++t) {
                    // Input bit 8a + t of l selects row A_(63 - 8a - t).
                    row |= ((streebog::kA[63 - 8 * a - t] >> (8 * b + i)) & 1) << t;
                }
                q |= row << (8 * (7 - i));
            }
            r.m[d][b] = q;
        }
    }
    return r;
}

constexpr Matrices kMat = MakeMatrices();

// kGather.b[d]: byte 8b + r takes byte 8r + (b + d) mod 8. kGather.b[0] is the
// plain 8x8 byte transpose.
struct Gathers {
    alignas(64) uint8_t b[8][64];
};

constexpr Gathers MakeGathers() {
    Gathers r{};
    for (int d = 0; d < 8; ++d) {
        for (int b = 0; b < 8; ++b) {
            for (int row = 0; row < 8; ++row) {
                r.b[d][8 * b + row] = static_cast<uint8_t>(8 * row + ((b + d) & 7));
            }
        }
    }
    return r;
}

constexpr Gathers kGather = MakeGathers();

struct Pi {
    alignas(64) uint8_t b[256];
};

constexpr Pi MakePi() {
    Pi r{};
    for (int i = 0; i < 256; ++i) {
        r.b[i] = streebog::kPi[i];
    }
    return r;
}

constexpr Pi kPiTable = MakePi();

// The round constants, transposed.
struct RoundConstants {
    alignas(64) uint8_t c[12][64];
};

constexpr RoundConstants MakeRoundConstants() {
    RoundConstants r{};
    for (int i = 0; i < 12; ++i) {
        for (int b = 0; b < 8; ++b) {
            for (int row = 0; row < 8; ++row) {
                r.c[i][8 * b + row] = static_cast<uint8_t>(streebog::kC[i][row] >> (8 * b));
            }
        }
    }
    return r;
}

constexpr RoundConstants kRound = MakeRoundConstants();

struct Consts {
    __m512i pi[4];
    __m512i mat[8];
    __m512i gather[8];
};

inline __attribute__((always_inline)) __m512i Term(__m512i s, const Consts& k, int d) {
    return _mm512_gf2p8affine_epi64_epi8(_mm512_permutexvar_epi8(k.gather[d], s), k.mat[d], 0);
}

// LPS of a transposed state, transposed.
inline __attribute__((always_inline)) __m512i Lps(__m512i x, const Consts& k) {
    // S: the low seven bits pick one of 128 bytes, bit 7 which half.
    const __m512i lo = _mm512_permutex2var_epi8(k.pi[0], x, k.pi[1]);
    const __m512i hi = _mm512_permutex2var_epi8(k.pi[2], x, k.pi[3]);
    const __m512i s = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
    const __m512i t0 = _mm512_ternarylogic_epi64(Term(s, k, 0), Term(s, k, 1), Term(s, k, 2), 0x96);
    const __m512i t3 = _mm512_ternarylogic_epi64(Term(s, k, 3), Term(s, k, 4), Term(s, k, 5), 0x96);
    const __m512i t6 = _mm512_xor_si512(Term(s, k, 6), Term(s, k, 7));
    return _mm512_ternarylogic_epi64(t0, t3, t6, 0x96);
}

}  // namespace

void hash3411_blocks_avx512(uint64_t* h, const uint64_t* n, const uint8_t* data, uint32_t nblocks) {
    Consts k;
    for (int i = 0; i < 4; ++i) {
        k.pi[i] = _mm512_load_si512(kPiTable.b + 64 * i);
    }
    for (int d = 0; d < 8; ++d) {
        k.mat[d] = _mm512_load_si512(kMat.m[d]);
        k.gather[d] = _mm512_load_si512(kGather.b[d]);
    }
    const __m512i transpose = k.gather[0];

    // The count as words and as a register; a carry out of word 0 reloads it.
    uint64_t count[8];
    for (int i = 0; i < 8; ++i) {
        count[i] = n[i];
    }
    __m512i nv = _mm512_loadu_si512(count);
    __m512i hv = _mm512_permutexvar_epi8(transpose, _mm512_loadu_si512(h));
    for (; nblocks != 0; --nblocks, data += 64) {
        const __m512i m = _mm512_permutexvar_epi8(transpose, _mm512_loadu_si512(data));
        __m512i key = Lps(_mm512_xor_si512(hv, _mm512_permutexvar_epi8(transpose, nv)), k);
        __m512i x = _mm512_xor_si512(key, m);
        for (int r = 0; r < 12; ++r) {
            key = Lps(_mm512_xor_si512(key, _mm512_load_si512(kRound.c[r])), k);
            x = _mm512_xor_si512(Lps(x, k), key);
        }
        hv = _mm512_ternarylogic_epi64(hv, x, m, 0x96);

        count[0] += 512;
        if (count[0] >= 512) {
            nv = _mm512_mask_set1_epi64(nv, 1, static_cast<long long>(count[0]));
        } else {
            for (int i = 1; i < 8 && ++count[i] == 0; ++i) {
            }
            nv = _mm512_loadu_si512(count);
        }
    }
    _mm512_storeu_si512(h, _mm512_permutexvar_epi8(transpose, hv));
}
