// The Streebog compression with the 512-bit state in one register: S as two
// byte permutes over the 256-byte substitution, P and L together as eight
// GF(2) affine transforms (GFNI), one per rotation of the state's words.
//
// Output word r of LPS(x), byte b, is the XOR over a of M_ba(pi(byte r of
// word a of x)), where M_ba is the 8x8 bit matrix taking byte a of l's input
// to byte b of its output. Rotating S(x) by d words puts word a = b + d
// (mod 8) in lane b; the affine transform with M_ba in lane b then gives
// lane b, byte r, that term, and the XOR over the eight rotations leaves
// byte b of output word r in lane b, byte r: the transpose of LPS(x), which
// one byte permute undoes.
// GCC 12's intrinsics start some results from a self-initialised
// "undefined" register and then warn about it at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "gost/hash3411_consts.h"
#include "gost/hash3411_wide.h"

namespace {

// The affine matrices: kMat[d][b] is M_ba with a = b + d (mod 8). GFNI takes
// the bit i of a result byte from the matrix byte 7 - i.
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

struct Bytes64 {
    alignas(64) uint8_t b[64];
};

// Byte 8r + b of the result takes byte 8b + r: the 8x8 byte transpose.
constexpr Bytes64 MakeTranspose() {
    Bytes64 r{};
    for (int i = 0; i < 64; ++i) {
        r.b[i] = static_cast<uint8_t>(8 * (i & 7) + (i >> 3));
    }
    return r;
}

constexpr Bytes64 kTranspose = MakeTranspose();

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

struct RoundConstants {
    alignas(64) uint64_t c[12][8];
};

constexpr RoundConstants MakeRoundConstants() {
    RoundConstants r{};
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; k < 8; ++k) {
            r.c[i][k] = streebog::kC[i][k];
        }
    }
    return r;
}

constexpr RoundConstants kRound = MakeRoundConstants();

struct Consts {
    __m512i pi[4];
    __m512i mat[8];
    __m512i transpose;
};

inline __attribute__((always_inline)) __m512i Lps(__m512i x, const Consts& k) {
    // S: the low seven bits pick one of 128 bytes, bit 7 which half.
    const __m512i lo = _mm512_permutex2var_epi8(k.pi[0], x, k.pi[1]);
    const __m512i hi = _mm512_permutex2var_epi8(k.pi[2], x, k.pi[3]);
    const __m512i s = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
    // P and L, transposed.
    __m512i t0 = _mm512_gf2p8affine_epi64_epi8(s, k.mat[0], 0);
    __m512i t1 = _mm512_gf2p8affine_epi64_epi8(_mm512_alignr_epi64(s, s, 1), k.mat[1], 0);
    __m512i t2 = _mm512_gf2p8affine_epi64_epi8(_mm512_alignr_epi64(s, s, 2), k.mat[2], 0);
    __m512i t3 = _mm512_gf2p8affine_epi64_epi8(_mm512_alignr_epi64(s, s, 3), k.mat[3], 0);
    __m512i t4 = _mm512_gf2p8affine_epi64_epi8(_mm512_alignr_epi64(s, s, 4), k.mat[4], 0);
    __m512i t5 = _mm512_gf2p8affine_epi64_epi8(_mm512_alignr_epi64(s, s, 5), k.mat[5], 0);
    __m512i t6 = _mm512_gf2p8affine_epi64_epi8(_mm512_alignr_epi64(s, s, 6), k.mat[6], 0);
    __m512i t7 = _mm512_gf2p8affine_epi64_epi8(_mm512_alignr_epi64(s, s, 7), k.mat[7], 0);
    t0 = _mm512_ternarylogic_epi64(t0, t1, t2, 0x96);
    t3 = _mm512_ternarylogic_epi64(t3, t4, t5, 0x96);
    t6 = _mm512_xor_si512(t6, t7);
    return _mm512_permutexvar_epi8(k.transpose, _mm512_ternarylogic_epi64(t0, t3, t6, 0x96));
}

}  // namespace

void hash3411_blocks_avx512(uint64_t* h, const uint64_t* n, const uint8_t* data, uint32_t nblocks) {
    Consts k;
    for (int i = 0; i < 4; ++i) {
        k.pi[i] = _mm512_load_si512(kPiTable.b + 64 * i);
    }
    for (int d = 0; d < 8; ++d) {
        k.mat[d] = _mm512_load_si512(kMat.m[d]);
    }
    k.transpose = _mm512_load_si512(kTranspose.b);

    // The count as words and as a register; a carry out of word 0 reloads it.
    uint64_t count[8];
    for (int i = 0; i < 8; ++i) {
        count[i] = n[i];
    }
    __m512i nv = _mm512_loadu_si512(count);
    __m512i hv = _mm512_loadu_si512(h);
    for (; nblocks != 0; --nblocks, data += 64) {
        const __m512i m = _mm512_loadu_si512(data);
        __m512i key = Lps(_mm512_xor_si512(hv, nv), k);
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
    _mm512_storeu_si512(h, hv);
}
