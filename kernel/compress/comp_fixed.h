// The fixed prefix code of match positions and long match lengths: 256
// entries, canonical, 3 to 11 bits. Constant data only; every module that
// includes this header gets its own internal copy of the tables.
#ifndef ZORV_KERNEL_COMPRESS_COMP_FIXED_H
#define ZORV_KERNEL_COMPRESS_COMP_FIXED_H

#include <stdint.h>

namespace zcomp {
namespace {

struct FixedCode {
    uint16_t code[256];   // each code left-aligned in 16 bits
    int8_t length[256];   // each code length minus 8
    uint8_t entry[2048];  // entry whose code starts the top 11 bits of a pattern
};

// First entry of every code length from 3 to 11 bits, and the end.
constexpr uint16_t kFixedFirst[10] = {0, 1, 3, 7, 11, 35, 67, 163, 195, 256};

constexpr FixedCode MakeFixedCode() {
    FixedCode t{};
    uint32_t next = 0;
    for (uint32_t bits = 3; bits <= 11; ++bits) {
        for (uint32_t i = kFixedFirst[bits - 3]; i < kFixedFirst[bits - 2]; ++i) {
            t.code[i] = static_cast<uint16_t>(next);
            t.length[i] = static_cast<int8_t>(bits - 8);
            next += 1u << (16 - bits);
        }
    }
    // Patterns from 0xFFA0 on are no code; their slots keep entry 255 and
    // the decoder rejects them before looking.
    uint32_t i = 0;
    for (uint32_t slot = 0; slot < 2048; ++slot) {
        while (i < 255 && t.code[i + 1] <= (slot << 5)) {
            ++i;
        }
        t.entry[slot] = static_cast<uint8_t>(i);
    }
    return t;
}

constexpr FixedCode kFixedCode = MakeFixedCode();
constexpr const uint16_t (&compress_cod_poi)[256] = kFixedCode.code;
constexpr const int8_t (&compress_len_poi)[256] = kFixedCode.length;

// The first pattern that is no code.
constexpr uint32_t kFixedInvalid = 0xFFA0;

static_assert(compress_cod_poi[255] == 0xFF80 && compress_len_poi[255] == 3, "last entry");
static_assert(compress_cod_poi[255] + (1u << 5) == kFixedInvalid, "three 11-bit non-codes");

// Bits of the fixed code of value v, right-aligned, and their number.
inline uint32_t FixedBits(uint32_t v) {
    return static_cast<uint32_t>(compress_cod_poi[v]) >> (8 - compress_len_poi[v]);
}
inline uint32_t FixedLength(uint32_t v) {
    return static_cast<uint32_t>(compress_len_poi[v] + 8);
}

}  // namespace
}  // namespace zcomp

#endif  // ZORV_KERNEL_COMPRESS_COMP_FIXED_H
