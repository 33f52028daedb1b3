// Test-only references written from the published standards in their own
// terms: Magma (GOST R 34.12-2015) on 64-bit block values with the standard's
// round keys K1..K8, CFB in the library's byte order on top of it, and hex
// helpers. Deliberately plain and slow; they share nothing with the library.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace magma_ref {

// The param-Z substitution: kPi[i] substitutes nibble i, nibble 0 the least
// significant (GOST R 34.12-2015, 4.1.1).
inline constexpr uint8_t kPi[8][16] = {
    {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
    {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
    {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
    {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
    {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
    {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
    {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
    {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},
};

inline uint32_t t_sub(uint32_t a) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r |= static_cast<uint32_t>(kPi[i][(a >> (4 * i)) & 15]) << (4 * i);
    }
    return r;
}

inline uint32_t g(uint32_t k, uint32_t a) {
    const uint32_t x = t_sub(a + k);
    return (x << 11) | (x >> 21);
}

// E(a1 || a0) with round keys K[0] = K1 ... K[7] = K8.
inline uint64_t encrypt(const uint32_t K[8], uint64_t block) {
    uint32_t a1 = static_cast<uint32_t>(block >> 32);
    uint32_t a0 = static_cast<uint32_t>(block);
    for (int i = 0; i < 31; ++i) {
        const uint32_t k = i < 24 ? K[i % 8] : K[7 - i % 8];
        const uint32_t t = g(k, a0) ^ a1;
        a1 = a0;
        a0 = t;
    }
    return (static_cast<uint64_t>(g(K[0], a0) ^ a1) << 32) | a0;
}

// Round keys from the standard's key string (K1 = its first four bytes).
inline void keys_std(uint32_t K[8], const uint8_t* key) {
    for (int i = 0; i < 8; ++i) {
        K[i] = static_cast<uint32_t>(key[4 * i]) << 24 |
               static_cast<uint32_t>(key[4 * i + 1]) << 16 |
               static_cast<uint32_t>(key[4 * i + 2]) << 8 | key[4 * i + 3];
    }
}

// Round keys from a key in the library's form (K1 little-endian first).
inline void keys_lib(uint32_t K[8], const uint8_t* key) {
    for (int i = 0; i < 8; ++i) {
        K[i] = static_cast<uint32_t>(key[4 * i + 3]) << 24 |
               static_cast<uint32_t>(key[4 * i + 2]) << 16 |
               static_cast<uint32_t>(key[4 * i + 1]) << 8 | key[4 * i];
    }
}

inline uint64_t load_le(const uint8_t* p, size_t n = 8) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

inline void store_le(uint8_t* p, uint64_t v, size_t n = 8) {
    for (size_t i = 0; i < n; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline uint64_t load_be(const uint8_t* p, size_t n = 8) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

inline void store_be(uint8_t* p, uint64_t v, size_t n = 8) {
    for (size_t i = 0; i < n; ++i) {
        p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    }
}

// CFB over whole blocks in the library's byte order: buf[0..7] is the IV,
// nblocks blocks follow it.
inline void cfb_encrypt_lib(const uint8_t* key_lib, uint8_t* buf, size_t nblocks) {
    uint32_t K[8];
    keys_lib(K, key_lib);
    uint64_t reg = load_le(buf);
    for (size_t i = 1; i <= nblocks; ++i) {
        reg = load_le(buf + 8 * i) ^ encrypt(K, reg);
        store_le(buf + 8 * i, reg);
    }
}

inline std::vector<uint8_t> hex(const std::string& s) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : s) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;  // blanks between groups
        }
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

inline std::string to_hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const std::vector<uint8_t>& v) {
    return to_hex(v.data(), v.size());
}

}  // namespace magma_ref
