// Statistical tests of random output.

#include "rndtest.h"

namespace {

// Bit i of the buffer, most significant bit of each byte first.
inline uint32_t bit_msb(const uint8_t* p, uint64_t i) {
    return (p[i >> 3] >> (7 - (i & 7))) & 1;
}

// Bit i of the buffer, least significant bit of each byte first.
inline uint32_t bit_lsb(const uint8_t* p, uint64_t i) {
    return (p[i >> 3] >> (i & 7)) & 1;
}

// The longest runs of zeros and of ones over nbits bits, most significant
// bit first.
void longest_runs(const uint8_t* p, uint64_t nbits, uint64_t* zrun, uint64_t* orun) {
    uint64_t run = 0, longest[2] = {0, 0};
    uint32_t prev = 2;
    for (uint64_t i = 0; i < nbits; ++i) {
        const uint32_t b = bit_msb(p, i);
        run = b == prev ? run + 1 : 1;
        prev = b;
        if (run > longest[b]) {
            longest[b] = run;
        }
    }
    *zrun = longest[0];
    *orun = longest[1];
}

// Number of 1 bits of a byte (no library call in freestanding builds).
inline uint32_t ones8(uint32_t b) {
    b = b - ((b >> 1) & 0x55);
    b = (b & 0x33) + ((b >> 2) & 0x33);
    return (b + (b >> 4)) & 0x0F;
}

inline bool outside(int64_t v, int32_t lo, int32_t hi) {
    return lo >= 0 && hi >= 0 && (v < lo || v > hi);
}

}  // namespace

int32_t TestRNG(const uint8_t* block32) {
    uint32_t ones = 0;
    uint32_t nibbles[16] = {};
    for (int i = 0; i < 32; ++i) {
        ones += ones8(block32[i]);
        ++nibbles[block32[i] >> 4];
        ++nibbles[block32[i] & 15];
    }
    if (ones <= 100 || ones > 155) {
        return 1;
    }
    uint64_t zrun, orun;
    longest_runs(block32, 256, &zrun, &orun);
    if (zrun < 4 || zrun > 24 || orun < 4 || orun > 24) {
        return 1;
    }
    uint32_t chi = 0;
    for (uint32_t c : nibbles) {
        const int32_t d = static_cast<int32_t>(c) - 4;
        chi += static_cast<uint32_t>(d * d);
    }
    return chi < 140 ? 0 : 1;
}

int32_t RndTest_buf(const uint8_t* data, int32_t nbytes, int32_t ones_min, int32_t ones_max,
                    int32_t trans_min, int32_t trans_max, int32_t diff8_min, int32_t diff8_max,
                    int32_t zrun_min, int32_t zrun_max, int32_t orun_min, int32_t orun_max) {
    if (data == nullptr || nbytes <= 0) {
        return 1;
    }
    // Up to 2^34 bits: counted in 64 bits.
    const uint64_t nbits = static_cast<uint64_t>(nbytes) * 8;
    int64_t ones = 0, trans = 0, diff8 = 0;
    for (uint64_t i = 0; i < nbits; ++i) {
        const uint32_t b = bit_msb(data, i);
        ones += b;
        if (i + 1 < nbits) {
            trans += b ^ bit_msb(data, i + 1);
        }
        if (i + 8 < nbits) {
            diff8 += b ^ bit_msb(data, i + 8);
        }
    }
    uint64_t zrun, orun;
    longest_runs(data, nbits, &zrun, &orun);
    if (outside(ones, ones_min, ones_max) || outside(trans, trans_min, trans_max) ||
        outside(diff8, diff8_min, diff8_max) ||
        outside(static_cast<int64_t>(zrun), zrun_min, zrun_max) ||
        outside(static_cast<int64_t>(orun), orun_min, orun_max)) {
        return 1;
    }
    return 0;
}

int32_t RndTest_expectation_buf(const uint8_t* data, int32_t nbytes, int32_t divisor) {
    if (data == nullptr || nbytes <= 0 || divisor <= 0) {
        return 1;
    }
    const uint64_t n = static_cast<uint64_t>(nbytes) * 8;
    const int64_t tolerance = static_cast<int64_t>(n / static_cast<uint64_t>(divisor));
    for (uint32_t w = 1; w <= 5; ++w) {
        uint64_t counts[32] = {};
        for (uint64_t g = 0; g + w <= n; g += w) {
            uint32_t v = 0;
            for (uint32_t i = 0; i < w; ++i) {
                v |= bit_lsb(data, g + i) << i;
            }
            ++counts[v];
        }
        const int64_t expected = static_cast<int64_t>(n / ((1u << w) * w));
        for (uint32_t v = 0; v < (1u << w); ++v) {
            const int64_t d = static_cast<int64_t>(counts[v]) - expected;
            if (d >= tolerance || -d >= tolerance) {
                return 1;
            }
        }
    }
    return 0;
}
