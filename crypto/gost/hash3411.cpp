// GOST R 34.11-2012 (Streebog), HMAC and KDF_TREE.
//
// A 512-bit value is eight 64-bit words, word k holding bytes 8k..8k+7 read
// little-endian. The S, P and L transforms are folded into eight tables of
// 256 words, computed at compile time from the substitution pi and the matrix
// A of the standard: after S and P, byte i of output word j is pi of byte j of
// input word i, so output word j of LPS is the XOR over i of T[i][byte j of
// input word i], where T[i][x] = l(pi(x) << 8i). In the hosted x86-64
// library, runs of whole blocks take the AVX-512 path (hash3411_avx512.cpp)
// where the processor has it; the closing compressions stay on the tables.
#include "gost/hash3411.h"

#include "gost/gost_bytes.h"
#include "gost/hash3411_consts.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZORV_GOST_AVX512
#include <cpuid.h>

#include "gost/hash3411_wide.h"
#endif

namespace {

using streebog::kA;
using streebog::kPi;
constexpr const auto& C = streebog::kC;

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

// Row j of LPS(x): the XOR over i of T[i][byte j of word i of x], the bytes
// loaded from x in memory.
inline __attribute__((always_inline)) uint64_t LpsRow(const uint64_t* x, int j) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(x);
    return T.t[0][STATE_BYTE(b, 0, j)] ^ T.t[1][STATE_BYTE(b, 1, j)] ^ T.t[2][STATE_BYTE(b, 2, j)] ^
           T.t[3][STATE_BYTE(b, 3, j)] ^ T.t[4][STATE_BYTE(b, 4, j)] ^ T.t[5][STATE_BYTE(b, 5, j)] ^
           T.t[6][STATE_BYTE(b, 6, j)] ^ T.t[7][STATE_BYTE(b, 7, j)];
}

// The eight tables as the lookups address them. On x86-64 a table's offset
// in T is the load's displacement, so Rows names T's own rows and costs
// nothing. An AArch64 load takes a base register and a scaled index but no
// displacement beside them, so there each table's address is held in a
// register of its own; with T's rows the compiler added each table's offset
// to every index, one more operation a lookup.
#if defined(__x86_64__)
struct Rows {
    const uint64_t (&t)[8][256];
};

inline Rows RowsInRegisters() {
    return {T.t};
}
#else
struct Rows {
    const uint64_t* t[8];
};

inline __attribute__((always_inline)) Rows RowsInRegisters() {
    Rows r;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        r.t[i] = T.t[i];
        asm("" : "+r"(r.t[i]));  // an address the compiler cannot fold
    }
    return r;
}
#endif

// Row j of LPS(w) with the bytes shifted out of words held in registers.
inline __attribute__((always_inline)) uint64_t LpsRowOfWords(const Rows& r, const uint64_t* w,
                                                             int j) {
    const int sh = 8 * j;
    return r.t[0][(w[0] >> sh) & 0xFF] ^ r.t[1][(w[1] >> sh) & 0xFF] ^
           r.t[2][(w[2] >> sh) & 0xFF] ^ r.t[3][(w[3] >> sh) & 0xFF] ^
           r.t[4][(w[4] >> sh) & 0xFF] ^ r.t[5][(w[5] >> sh) & 0xFF] ^
           r.t[6][(w[6] >> sh) & 0xFF] ^ r.t[7][(w[7] >> sh) & 0xFF];
}

// The eight words of a round key, kept from one round to the next. On x86-64
// they wait in vector registers (below); kernel builds use no vector register
// and keep them as plain words, as other processors do.
#if defined(__x86_64__) && defined(__SSE2__)
struct KeyWords {
    __m128i w[8];
    uint64_t get(int i) const { return static_cast<uint64_t>(_mm_cvtsi128_si64(w[i])); }
    void set(int i, uint64_t v) { w[i] = _mm_cvtsi64_si128(static_cast<long long>(v)); }
};
#else
struct KeyWords {
    uint64_t w[8];
    uint64_t get(int i) const { return w[i]; }
    void set(int i, uint64_t v) { w[i] = v; }
};
#endif

// The compression function g_N(h, m) = E(LPS(h ^ N), m) ^ h ^ m, where E runs
// twelve rounds of LPS(state) ^ K over the state K_1 ^ m with the round keys
// K_{i+1} = LPS(K_i ^ C_i).
//
// A round is two LPS of 64 table lookups each, a lookup being one load and
// one XOR beside the extraction of its index byte, either a byte load or a
// shift and a mask. How the two chains take their bytes follows what the
// processor is short of.
//
// On x86-64 a lookup is one instruction, the XOR taking its word straight
// from memory, so the integer units already carry the 128 XORs. The chains
// run interleaved, row by row: the key chain takes its bytes out of
// registers, the state chain loads them from the state in memory. The key's
// words give their bytes two rows at a time: row 2p takes the low byte of
// each word and row 2p+1 the byte above it, which the four registers that
// have a high-byte name give without a shift; then each word moves on by 16
// bits, shifted in place. Left alone the compiler folds those shifts back
// into a shift of the round's first word for every byte, a copy and a shift
// more a lookup; the empty asm after each shift keeps it in place. A round's
// 192 loads and about 230 integer operations then fill three load ports and
// four integer units about evenly; with the moves and memory operations the
// compiler adds, a round issues about 370 instructions, 217 of them memory
// operations (about 400 with a shift from the first word for every byte,
// which measured 6 to 9% slower). The forms that moved the state's bytes
// into registers, in whole words or two bytes at a time, ran the two chains
// one after the other, or moved the XORs into vector registers, were
// slower; the first three spill general registers. Taking the key's bytes
// out of vector registers by PEXTRB (SSE4.1) takes 60 instructions off a
// round and is no faster, and the state's LPS by AVX2 gathers runs at
// about 0.6 of this path on Zen 3.
//
// Only the state is stored between rounds; stores are kept that few because a store
// whose address matches a table load in its low 12 bits can hold that load
// up, which made the speed swing with the stack's position. The new key words
// are made one a row while the last key's eight are still being read, so both
// do not fit the general registers: there the compiler spilled them, 16 more
// loads and stores a round on the load ports the round is short of. They wait
// for the next round in vector registers instead, a MOVQ each way on vector
// ports the round leaves idle.
//
// An AArch64 load cannot XOR, a byte load takes one of the two or three load
// slots its cores have a cycle, and one UBFX takes a byte out of a register:
// there both chains take their bytes out of registers, which leaves a round
// about 130 loads beside 260 integer operations where it had about 200 beside
// 310. The key's LPS runs before the state's rather than row by row beside it,
// so that the words of both, the eight table addresses and the accumulators
// need not share the registers at once.
void g_N_H(const uint64_t* N, uint64_t* h, const uint64_t* m) {
    const Rows rows = RowsInRegisters();
    uint64_t x[8], s[2][8];
    KeyWords k;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        x[i] = h[i] ^ N[i];
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        k.set(j, LpsRow(x, j));
        s[0][j] = k.get(j) ^ m[j];
    }
    for (int r = 0; r < 12; ++r) {
#if defined(__x86_64__)
        const uint64_t* sc = s[r & 1];
        uint64_t* sn = s[(r & 1) ^ 1];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            x[i] = k.get(i) ^ C[r][i];
        }
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) {
#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half) {
                const int j = 2 * p + half;
                const uint64_t key = LpsRowOfWords(rows, x, half);
                k.set(j, key);
                sn[j] = LpsRow(sc, j) ^ key;
            }
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                x[i] >>= 16;
                asm("" : "+r"(x[i]));  // shifted in place (see above)
            }
        }
#else
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            x[i] = k.get(i) ^ C[r][i];
        }
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            k.set(j, LpsRowOfWords(rows, x, j));
        }
        uint64_t y[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            y[i] = s[0][i];
        }
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            s[0][j] = LpsRowOfWords(rows, y, j) ^ k.get(j);
        }
#endif
    }
    // Twelve rounds: on x86-64 the last one wrote s[0] too.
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

int32_t forced_path = HASH3411_PATH_AUTO;

// The widest path the processor has. The AVX-512 path needs AVX-512 F
// (CPUID 7, EBX bit 16), BW (EBX bit 30), VBMI (ECX bit 1) and GFNI (ECX
// bit 8), and the system saving the vector and mask registers (XCR0 bits 1,
// 2 and 5 to 7).
int32_t WidestPath() {
#if ZORV_GOST_AVX512
    static int32_t known = 0;  // 0 until the processor has been asked
    if (known == 0) {
        int32_t path = HASH3411_PATH_TABLE;
        unsigned eax, ebx, ecx, edx;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 27)) != 0) {
            uint32_t xcr0_lo, xcr0_hi;
            __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
            if ((xcr0_lo & 0xE6u) == 0xE6u && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) &&
                (ebx & (1u << 16)) != 0 && (ebx & (1u << 30)) != 0 && (ecx & (1u << 1)) != 0 &&
                (ecx & (1u << 8)) != 0) {
                path = HASH3411_PATH_AVX512;
            }
        }
        known = path;
    }
    return known;
#else
    return HASH3411_PATH_TABLE;
#endif
}

// Compresses nblocks whole 64-byte blocks of data into the context.
void CompressBlocks(Hash3411Context* ctx, const uint8_t* data, uint32_t nblocks) {
    uint64_t h[8], n[8], sigma[8], m[8];
    Load512(h, ctx->h);
    Load512(n, ctx->N);
    Load512(sigma, ctx->sigma);
#if ZORV_GOST_AVX512
    const int32_t path = forced_path != HASH3411_PATH_AUTO ? forced_path : WidestPath();
    if (path == HASH3411_PATH_AVX512) {
        hash3411_blocks_avx512(h, n, data, nblocks);
        AddSmall512(n, uint64_t{512} * nblocks);
        for (; nblocks != 0; --nblocks, data += 64) {
            Load512(m, data);
            Add512(sigma, m);
        }
        nblocks = 0;
    }
#endif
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

int32_t hash3411_force_path(int32_t path) {
    if (path != HASH3411_PATH_AUTO && path != HASH3411_PATH_TABLE &&
        (path != HASH3411_PATH_AVX512 || WidestPath() != HASH3411_PATH_AVX512)) {
        return -1;
    }
    forced_path = path;
    return 0;
}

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
