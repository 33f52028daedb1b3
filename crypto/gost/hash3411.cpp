// GOST R 34.11-2012 (Streebog), HMAC and KDF_TREE.
//
// A 512-bit value is eight 64-bit words, word k holding bytes 8k..8k+7 read
// little-endian. The S, P and L transforms are folded into eight tables of
// 256 words, computed at compile time from the substitution pi and the matrix
// A of the standard: after S and P, byte i of output word j is pi of byte j of
// input word i, so output word j of LPS is the XOR over i of T[i][byte j of
// input word i], where T[i][x] = l(pi(x) << 8i).
#include "gost/hash3411.h"

#include "gost/gost_bytes.h"

namespace {

// The substitution pi.
constexpr uint8_t kPi[256] = {
    0xfc, 0xee, 0xdd, 0x11, 0xcf, 0x6e, 0x31, 0x16, 0xfb, 0xc4, 0xfa, 0xda, 0x23, 0xc5, 0x04, 0x4d,
    0xe9, 0x77, 0xf0, 0xdb, 0x93, 0x2e, 0x99, 0xba, 0x17, 0x36, 0xf1, 0xbb, 0x14, 0xcd, 0x5f, 0xc1,
    0xf9, 0x18, 0x65, 0x5a, 0xe2, 0x5c, 0xef, 0x21, 0x81, 0x1c, 0x3c, 0x42, 0x8b, 0x01, 0x8e, 0x4f,
    0x05, 0x84, 0x02, 0xae, 0xe3, 0x6a, 0x8f, 0xa0, 0x06, 0x0b, 0xed, 0x98, 0x7f, 0xd4, 0xd3, 0x1f,
    0xeb, 0x34, 0x2c, 0x51, 0xea, 0xc8, 0x48, 0xab, 0xf2, 0x2a, 0x68, 0xa2, 0xfd, 0x3a, 0xce, 0xcc,
    0xb5, 0x70, 0x0e, 0x56, 0x08, 0x0c, 0x76, 0x12, 0xbf, 0x72, 0x13, 0x47, 0x9c, 0xb7, 0x5d, 0x87,
    0x15, 0xa1, 0x96, 0x29, 0x10, 0x7b, 0x9a, 0xc7, 0xf3, 0x91, 0x78, 0x6f, 0x9d, 0x9e, 0xb2, 0xb1,
    0x32, 0x75, 0x19, 0x3d, 0xff, 0x35, 0x8a, 0x7e, 0x6d, 0x54, 0xc6, 0x80, 0xc3, 0xbd, 0x0d, 0x57,
    0xdf, 0xf5, 0x24, 0xa9, 0x3e, 0xa8, 0x43, 0xc9, 0xd7, 0x79, 0xd6, 0xf6, 0x7c, 0x22, 0xb9, 0x03,
    0xe0, 0x0f, 0xec, 0xde, 0x7a, 0x94, 0xb0, 0xbc, 0xdc, 0xe8, 0x28, 0x50, 0x4e, 0x33, 0x0a, 0x4a,
    0xa7, 0x97, 0x60, 0x73, 0x1e, 0x00, 0x62, 0x44, 0x1a, 0xb8, 0x38, 0x82, 0x64, 0x9f, 0x26, 0x41,
    0xad, 0x45, 0x46, 0x92, 0x27, 0x5e, 0x55, 0x2f, 0x8c, 0xa3, 0xa5, 0x7d, 0x69, 0xd5, 0x95, 0x3b,
    0x07, 0x58, 0xb3, 0x40, 0x86, 0xac, 0x1d, 0xf7, 0x30, 0x37, 0x6b, 0xe4, 0x88, 0xd9, 0xe7, 0x89,
    0xe1, 0x1b, 0x83, 0x49, 0x4c, 0x3f, 0xf8, 0xfe, 0x8d, 0x53, 0xaa, 0x90, 0xca, 0xd8, 0x85, 0x61,
    0x20, 0x71, 0x67, 0xa4, 0x2d, 0x2b, 0x09, 0x5b, 0xcb, 0x9b, 0x25, 0xd0, 0xbe, 0xe5, 0x6c, 0x52,
    0x59, 0xa6, 0x74, 0xd2, 0xe6, 0xf4, 0xb4, 0xc0, 0xd1, 0x66, 0xaf, 0xc2, 0x39, 0x4b, 0x63, 0xb6,
};

// Rows A_0..A_63 of the linear transform l: input bit 63 - r selects A_r.
constexpr uint64_t kA[64] = {
    0x8e20faa72ba0b470, 0x47107ddd9b505a38, 0xad08b0e0c3282d1c, 0xd8045870ef14980e,
    0x6c022c38f90a4c07, 0x3601161cf205268d, 0x1b8e0b0e798c13c8, 0x83478b07b2468764,
    0xa011d380818e8f40, 0x5086e740ce47c920, 0x2843fd2067adea10, 0x14aff010bdd87508,
    0x0ad97808d06cb404, 0x05e23c0468365a02, 0x8c711e02341b2d01, 0x46b60f011a83988e,
    0x90dab52a387ae76f, 0x486dd4151c3dfdb9, 0x24b86a840e90f0d2, 0x125c354207487869,
    0x092e94218d243cba, 0x8a174a9ec8121e5d, 0x4585254f64090fa0, 0xaccc9ca9328a8950,
    0x9d4df05d5f661451, 0xc0a878a0a1330aa6, 0x60543c50de970553, 0x302a1e286fc58ca7,
    0x18150f14b9ec46dd, 0x0c84890ad27623e0, 0x0642ca05693b9f70, 0x0321658cba93c138,
    0x86275df09ce8aaa8, 0x439da0784e745554, 0xafc0503c273aa42a, 0xd960281e9d1d5215,
    0xe230140fc0802984, 0x71180a8960409a42, 0xb60c05ca30204d21, 0x5b068c651810a89e,
    0x456c34887a3805b9, 0xac361a443d1c8cd2, 0x561b0d22900e4669, 0x2b838811480723ba,
    0x9bcf4486248d9f5d, 0xc3e9224312c8c1a0, 0xeffa11af0964ee50, 0xf97d86d98a327728,
    0xe4fa2054a80b329c, 0x727d102a548b194e, 0x39b008152acb8227, 0x9258048415eb419d,
    0x492c024284fbaec0, 0xaa16012142f35760, 0x550b8e9e21f7a530, 0xa48b474f9ef5dc18,
    0x70a6a56e2440598e, 0x3853dc371220a247, 0x1ca76e95091051ad, 0x0edd37c48a08a6d8,
    0x07e095624504536c, 0x8d70c431ac02a736, 0xc83862965601dd1b, 0x641c314b2b8ee083,
};

struct LpsTables {
    uint64_t t[8][256];
};

constexpr LpsTables MakeLpsTables() {
    LpsTables r{};
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        for (int x = 0; x < 256; ++x) {
            const uint64_t v = uint64_t{kPi[x]} << (8 * i);
            uint64_t acc = 0;
            for (int bit = 0; bit < 64; ++bit) {
                if ((v >> bit) & 1) {
                    acc ^= kA[63 - bit];
                }
            }
            r.t[i][x] = acc;
        }
    }
    return r;
}

// The combined LPS tables.
constexpr LpsTables T = MakeLpsTables();

// The twelve round constants C_1..C_12 of the key schedule, least significant
// word first.
constexpr uint64_t C[12][8] = {
    {0xdd806559f2a64507, 0x05767436cc744d23, 0xa2422a08a460d315, 0x4b7ce09192676901,
     0x714eb88d7585c4fc, 0x2f6a76432e45d016, 0xebcb2f81c0657c1f, 0xb1085bda1ecadae9},
    {0xe679047021b19bb7, 0x55dda21bd7cbcd56, 0x5cb561c2db0aa7ca, 0x9ab5176b12d69958,
     0x61d55e0f16b50131, 0xf3feea720a232b98, 0x4fe39d460f70b5d7, 0x6fa3b58aa99d2f1a},
    {0x991e96f50aba0ab2, 0xc2b6f443867adb31, 0xc1c93a376062db09, 0xd3e20fe490359eb1,
     0xf2ea7514b1297b7b, 0x06f15e5f529c1f8b, 0x0a39fc286a3d8435, 0xf574dcac2bce2fc7},
    {0x220cbebc84e3d12e, 0x3453eaa193e837f1, 0xd8b71333935203be, 0xa9d72c82ed03d675,
     0x9d721cad685e353f, 0x488e857e335c3c7d, 0xf948e1a05d71e4dd, 0xef1fdfb3e81566d2},
    {0x601758fd7c6cfe57, 0x7a56a27ea9ea63f5, 0xdfff00b723271a16, 0xbfcd1747253af5a3,
     0x359e35d7800fffbd, 0x7f151c1f1686104a, 0x9a3f410c6ca92363, 0x4bea6bacad474799},
    {0xfa68407a46647d6e, 0xbf71c57236904f35, 0x0af21f66c2bec6b6, 0xcffaa6b71c9ab7b4,
     0x187f9ab49af08ec6, 0x2d66c4f95142a46c, 0x6fa4c33b7a3039c0, 0xae4faeae1d3ad3d9},
    {0x8886564d3a14d493, 0x3517454ca23c4af3, 0x06476983284a0504, 0x0992abc52d822c37,
     0xd3473e33197a93c9, 0x399ec6c7e6bf87c9, 0x51ac86febf240954, 0xf4c70e16eeaac5ec},
    {0xa47f0dd4bf02e71e, 0x36acc2355951a8d9, 0x69d18d2bd1a5c42f, 0xf4892bcb929b0690,
     0x89b4443b4ddbc49a, 0x4eb7f8719c36de1e, 0x03e7aa020c6e4141, 0x9b1f5b424d93c9a7},
    {0x7261445183235adb, 0x0e38dc92cb1f2a60, 0x7b2b8a9aa6079c54, 0x800a440bdbb2ceb1,
     0x3cd955b7e00d0984, 0x3a7d3a1b25894224, 0x944c9ad8ec165fde, 0x378f5a541631229b},
    {0x74b4c7fb98459ced, 0x3698fad1153bb6c3, 0x7a1e6c303b7652f4, 0x9fe76702af69334b,
     0x1fffe18a1b336103, 0x8941e71cff8a78db, 0x382ae548b2e4f3f3, 0xabbedea680056f52},
    {0x6bcaa4cd81f32d1b, 0xdea2594ac06fd85d, 0xefbacd1d7d476e98, 0x8a1d71efea48b9ca,
     0x2001802114846679, 0xd8fa6bbbebab0761, 0x3002c6cd635afe94, 0x7bcd9ed0efc889fb},
    {0x48bc924af11bd720, 0xfaf417d5d9b21b99, 0xe71da4aa88e12852, 0x5d80ef9d1891cc86,
     0xf82012d430219f9b, 0xcda43c32bcdf1d77, 0xd21380b00449b17a, 0x378ee767f11631ba},
};

inline void Load512(uint64_t* w, const uint8_t* p) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        w[k] = gost_load64le(p + 8 * k);
    }
}

inline void Store512(uint8_t* p, const uint64_t* w) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        gost_store64le(p + 8 * k, w[k]);
    }
}

// Byte j (0 = least significant) of word i of a state held in memory.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define STATE_BYTE(b, i, j) (b)[8 * (i) + 7 - (j)]
#else
#define STATE_BYTE(b, i, j) (b)[8 * (i) + (j)]
#endif

// Row j of LPS(x): the XOR over i of T[i][byte j of word i of x]. The bytes
// are loaded from x in memory rather than shifted out of registers: the
// loads overlap with the table lookups, where the shifts would compete with
// the XORs for the arithmetic units.
inline __attribute__((always_inline)) uint64_t LpsRow(const uint64_t* x, int j) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(x);
    return T.t[0][STATE_BYTE(b, 0, j)] ^ T.t[1][STATE_BYTE(b, 1, j)] ^ T.t[2][STATE_BYTE(b, 2, j)] ^
           T.t[3][STATE_BYTE(b, 3, j)] ^ T.t[4][STATE_BYTE(b, 4, j)] ^ T.t[5][STATE_BYTE(b, 5, j)] ^
           T.t[6][STATE_BYTE(b, 6, j)] ^ T.t[7][STATE_BYTE(b, 7, j)];
}

// The compression function g_N(h, m) = E(LPS(h ^ N), m) ^ h ^ m, where E runs
// twelve rounds of LPS(state) ^ K over the state K_1 ^ m with the round keys
// K_{i+1} = LPS(K_i ^ C_i).
void g_N_H(const uint64_t* N, uint64_t* h, const uint64_t* m) {
    uint64_t x[8], k[2][8], s[2][8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        x[i] = h[i] ^ N[i];
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        k[0][j] = LpsRow(x, j);
        s[0][j] = k[0][j] ^ m[j];
    }
    for (int r = 0; r < 12; ++r) {
        const uint64_t* kc = k[r & 1];
        const uint64_t* sc = s[r & 1];
        uint64_t* kn = k[(r & 1) ^ 1];
        uint64_t* sn = s[(r & 1) ^ 1];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            x[i] = kc[i] ^ C[r][i];
        }
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const uint64_t key = LpsRow(x, j);
            kn[j] = key;
            sn[j] = LpsRow(sc, j) ^ key;
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        h[i] ^= s[0][i] ^ m[i];
    }
}

// a += b modulo 2^512.
inline void Add512(uint64_t* a, const uint64_t* b) {
    uint64_t carry = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const uint64_t x = a[i] + carry;
        carry = x < carry;
        a[i] = x + b[i];
        carry += a[i] < x;
    }
}

// a += v modulo 2^512 for a small v.
inline void AddSmall512(uint64_t* a, uint64_t v) {
    for (int i = 0; i < 8 && v != 0; ++i) {
        a[i] += v;
        v = a[i] < v;
    }
}

constexpr uint64_t kZero[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// Compresses nblocks whole 64-byte blocks of data into the context.
void CompressBlocks(Hash3411Context* ctx, const uint8_t* data, uint32_t nblocks) {
    uint64_t h[8], n[8], sigma[8], m[8];
    Load512(h, ctx->h);
    Load512(n, ctx->N);
    Load512(sigma, ctx->sigma);
    for (; nblocks != 0; --nblocks, data += 64) {
        Load512(m, data);
        g_N_H(n, h, m);
        AddSmall512(n, 512);
        Add512(sigma, m);
    }
    Store512(ctx->h, h);
    Store512(ctx->N, n);
    Store512(ctx->sigma, sigma);
}

void Open(Hash3411Context* ctx, uint8_t iv) {
    __builtin_memset(ctx, 0, sizeof(*ctx));
    __builtin_memset(ctx->h, iv, sizeof(ctx->h));
    ctx->step[1] = 0x02;  // 512
}

// Pads the buffered bytes and runs the final three compressions; h holds the
// result afterwards.
void Finish(Hash3411Context* ctx, uint64_t* h) {
    const uint32_t used = ctx->buffered;
    __builtin_memset(ctx->buf + used, 0, 64 - used);
    ctx->buf[used] = 0x01;

    uint64_t n[8], sigma[8], m[8];
    Load512(h, ctx->h);
    Load512(n, ctx->N);
    Load512(sigma, ctx->sigma);
    Load512(m, ctx->buf);

    g_N_H(n, h, m);
    __builtin_memset(ctx->step, 0, sizeof(ctx->step));
    ctx->step[0] = static_cast<uint8_t>(used * 8);
    ctx->step[1] = static_cast<uint8_t>(used >> 5);
    uint64_t step[8];
    Load512(step, ctx->step);
    Add512(n, step);
    Add512(sigma, m);
    g_N_H(kZero, h, n);
    g_N_H(kZero, h, sigma);

    Store512(ctx->h, h);
    Store512(ctx->N, n);
    Store512(ctx->sigma, sigma);
    ctx->buffered = 0;
}

}  // namespace

static_assert(sizeof(Hash3411Context) == 324, "the context layout is shared with its users");

void Hash3411Open(Hash3411Context* ctx) {
    Open(ctx, 0x01);
}

void Hash3411_512Open(Hash3411Context* ctx) {
    Open(ctx, 0x00);
}

void Hash3411(Hash3411Context* ctx, const void* data, int32_t len) {
    if (len <= 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t left = static_cast<uint32_t>(len);
    if (ctx->buffered != 0) {
        uint32_t take = 64 - ctx->buffered;
        if (take > left) {
            take = left;
        }
        __builtin_memcpy(ctx->buf + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        left -= take;
        if (ctx->buffered < 64) {
            return;
        }
        CompressBlocks(ctx, ctx->buf, 1);
        ctx->buffered = 0;
    }
    if (left >= 64) {
        CompressBlocks(ctx, p, left / 64);
        p += left & ~uint32_t{63};
        left &= 63;
    }
    if (left != 0) {
        __builtin_memcpy(ctx->buf, p, left);
        ctx->buffered = left;
    }
}

void Hash3411_512(Hash3411Context* ctx, const void* data, int32_t len) {
    Hash3411(ctx, data, len);
}

void Hash3411Close(Hash3411Context* ctx, uint8_t* out32) {
    uint64_t h[8];
    Finish(ctx, h);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        gost_store64le(out32 + 8 * k, h[4 + k]);
    }
}

void Hash3411_512Close(Hash3411Context* ctx, uint8_t* out64) {
    uint64_t h[8];
    Finish(ctx, h);
    Store512(out64, h);
}

namespace {

// Hashes the 64-byte HMAC key block: the 32-byte key padded with 32 zero bytes,
// each byte XORed with pad.
void HashKeyBlock(Hash3411Context* ctx, const uint8_t* key32, uint8_t pad) {
    uint8_t block[64];
    for (int i = 0; i < 32; ++i) {
        block[i] = key32[i] ^ pad;
    }
    __builtin_memset(block + 32, pad, 32);
    Hash3411(ctx, block, 64);
}

// Adds any number of bytes (Hash3411 takes at most 2^31 - 1 per call).
void HashLong(Hash3411Context* ctx, const uint8_t* p, uint32_t len) {
    constexpr uint32_t kChunk = uint32_t{1} << 30;
    while (len > kChunk) {
        Hash3411(ctx, p, static_cast<int32_t>(kChunk));
        p += kChunk;
        len -= kChunk;
    }
    Hash3411(ctx, p, static_cast<int32_t>(len));
}

// Closes the inner hash of an HMAC and runs the outer one into out32.
void HmacFinish(Hash3411Context* ctx, const uint8_t* key32, uint8_t* out32) {
    uint8_t inner[32];
    Hash3411Close(ctx, inner);
    Hash3411Open(ctx);
    HashKeyBlock(ctx, key32, 0x5C);
    Hash3411(ctx, inner, 32);
    Hash3411Close(ctx, out32);
}

}  // namespace

void HMAC_GOSTR3411_2012_256(const uint8_t* key32, const void* data, uint32_t len, uint8_t* out32) {
    Hash3411Context ctx;
    Hash3411Open(&ctx);
    HashKeyBlock(&ctx, key32, 0x36);
    HashLong(&ctx, static_cast<const uint8_t*>(data), len);
    HmacFinish(&ctx, key32, out32);
}

int32_t KDF_TREE_GOSTR3411_2012_256(const uint8_t* key32, const uint8_t* label, uint8_t label_len,
                                    const uint8_t* seed, uint8_t seed_len, uint8_t R, uint8_t n,
                                    uint8_t* out) {
    if (R < 1 || R > 4) {
        return 0;
    }
    // The message [i]_R || label || 0x00 || seed || [L]_2 is fed to the HMAC
    // piece by piece; L = 256 n bits, two bytes big-endian.
    const uint8_t separator = 0x00;
    const uint8_t length[2] = {n, 0x00};
    for (uint32_t i = 1; i <= n; ++i) {
        const uint8_t counter[4] = {static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16),
                                    static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        Hash3411Context ctx;
        Hash3411Open(&ctx);
        HashKeyBlock(&ctx, key32, 0x36);
        Hash3411(&ctx, counter + 4 - R, R);
        Hash3411(&ctx, label, label_len);
        Hash3411(&ctx, &separator, 1);
        Hash3411(&ctx, seed, seed_len);
        Hash3411(&ctx, length, 2);
        HmacFinish(&ctx, key32, out + 32 * (i - 1));
    }
    return n;
}
