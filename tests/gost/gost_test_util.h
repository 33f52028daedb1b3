// Helpers shared by the GOST library tests: hex text, the mapping between the
// standards' printed byte order and the library's, and the published S-boxes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gost/msk_drv.h"
#include "magma_std_ref.h"

namespace gost_test {

using Bytes = std::vector<uint8_t>;

// Hex text to bytes; characters other than hex digits separate groups.
inline Bytes FromHex(std::string_view hex) {
    return magma_ref::hex(std::string(hex));
}

inline std::string ToHex(const uint8_t* p, size_t n) {
    return magma_ref::to_hex(p, n);
}
inline std::string ToHex(const Bytes& b) {
    return ToHex(b.data(), b.size());
}

// n bytes of a fixed pseudo-random sequence.
inline Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// A key string of the standards (round key K1 first, each word big-endian) in
// the library's form (eight little-endian words).
inline Bytes KeyToLe(const Bytes& key_be) {
    Bytes k(key_be);
    for (size_t i = 0; i + 4 <= k.size(); i += 4) {
        std::swap(k[i], k[i + 3]);
        std::swap(k[i + 1], k[i + 2]);
    }
    return k;
}

// Data in the standards' order mapped to the library's: every whole 8-byte
// block and the final partial block byte-reversed. The mapping is its own
// inverse.
inline Bytes BlocksToLe(const Bytes& data) {
    Bytes out(data);
    for (size_t i = 0; i < out.size(); i += 8) {
        const size_t n = std::min<size_t>(8, out.size() - i);
        std::reverse(out.begin() + i, out.begin() + i + n);
    }
    return out;
}

inline uint64_t Load64Le(const uint8_t* p) {
    return magma_ref::load_le(p);
}
inline uint64_t Load64Be(const uint8_t* p) {
    return magma_ref::load_be(p);
}
inline void Store64Le(uint8_t* p, uint64_t v) {
    magma_ref::store_le(p, v);
}
inline void Store64Be(uint8_t* p, uint64_t v) {
    magma_ref::store_be(p, v);
}

// E(x) for a block value x through the library's single-block entry point.
inline uint64_t Encrypt(const uint32_t* table, const uint8_t* key_le, uint64_t x) {
    uint8_t in[8], out[8];
    Store64Le(in, x);
    gostcrypt(table, key_le, in, out);
    return Load64Le(out);
}

// A published S-box as printed in the standards: rows K1..K8, K1 substituting
// the least significant nibble.
struct PublishedSbox {
    const char* name;
    const char* oid;
    uint8_t k[8][16];
};

inline void PrintTo(const PublishedSbox& s, std::ostream* os) {
    *os << s.name;
}

// The library's unpacked form: rows K2, K1, K4, K3, K6, K5, K8, K7.
inline Bytes Unpacked(const PublishedSbox& s) {
    Bytes out;
    for (int pair = 0; pair < 4; ++pair) {
        out.insert(out.end(), s.k[2 * pair + 1], s.k[2 * pair + 1] + 16);
        out.insert(out.end(), s.k[2 * pair], s.k[2 * pair] + 16);
    }
    return out;
}

inline Bytes RoundTable(const PublishedSbox& s) {
    Bytes u = Unpacked(s);
    std::vector<uint32_t> t(GOST_ROUND_TABLE_WORDS);
    MAKEUZ4K(t.data(), u.data());
    Bytes out(4096);
    std::memcpy(out.data(), t.data(), 4096);
    return out;
}

// RFC 4357 / RFC 5831 / RFC 7836 parameter sets.
inline const PublishedSbox kPublishedSboxes[] = {
    {"GostR3411-94-TestParamSet",
     "1.2.643.2.2.30.0",
     {{4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
      {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
      {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
      {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
      {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
      {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
      {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
      {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12}}},
    {"GostR3411-94-CryptoProParamSet",
     "1.2.643.2.2.30.1",
     {{10, 4, 5, 6, 8, 1, 3, 7, 13, 12, 14, 0, 9, 2, 11, 15},
      {5, 15, 4, 0, 2, 13, 11, 9, 1, 7, 6, 3, 12, 14, 10, 8},
      {7, 15, 12, 14, 9, 4, 1, 0, 3, 11, 5, 2, 6, 10, 8, 13},
      {4, 10, 7, 12, 0, 15, 2, 8, 14, 1, 6, 5, 13, 11, 9, 3},
      {7, 6, 4, 11, 9, 12, 2, 10, 1, 8, 0, 14, 15, 13, 3, 5},
      {7, 6, 2, 4, 13, 9, 15, 0, 10, 1, 5, 11, 8, 14, 12, 3},
      {13, 14, 4, 1, 7, 0, 5, 10, 3, 12, 8, 15, 6, 2, 9, 11},
      {1, 3, 10, 9, 5, 11, 4, 15, 8, 6, 7, 14, 13, 0, 2, 12}}},
    {"Gost28147-89-TestParamSet",
     "1.2.643.2.2.31.0",
     {{4, 2, 15, 5, 9, 1, 0, 8, 14, 3, 11, 12, 13, 7, 10, 6},
      {12, 9, 15, 14, 8, 1, 3, 10, 2, 7, 4, 13, 6, 0, 11, 5},
      {13, 8, 14, 12, 7, 3, 9, 10, 1, 5, 2, 4, 6, 15, 0, 11},
      {14, 9, 11, 2, 5, 15, 7, 1, 0, 13, 12, 6, 10, 4, 3, 8},
      {3, 14, 5, 9, 6, 8, 0, 13, 10, 11, 7, 12, 2, 1, 15, 4},
      {8, 15, 6, 11, 1, 9, 12, 5, 13, 3, 7, 10, 0, 14, 2, 4},
      {9, 11, 12, 0, 3, 6, 7, 5, 4, 8, 14, 15, 1, 10, 2, 13},
      {12, 6, 5, 2, 11, 0, 9, 13, 3, 14, 7, 10, 15, 4, 1, 8}}},
    {"Gost28147-89-CryptoPro-A-ParamSet",
     "1.2.643.2.2.31.1",
     {{9, 6, 3, 2, 8, 11, 1, 7, 10, 4, 14, 15, 12, 0, 13, 5},
      {3, 7, 14, 9, 8, 10, 15, 0, 5, 2, 6, 12, 11, 4, 13, 1},
      {14, 4, 6, 2, 11, 3, 13, 8, 12, 15, 5, 10, 0, 7, 1, 9},
      {14, 7, 10, 12, 13, 1, 3, 9, 0, 2, 11, 4, 15, 8, 5, 6},
      {11, 5, 1, 9, 8, 13, 15, 0, 14, 4, 2, 3, 12, 7, 10, 6},
      {3, 10, 13, 12, 1, 2, 0, 11, 7, 5, 9, 4, 8, 15, 14, 6},
      {1, 13, 2, 9, 7, 10, 6, 0, 8, 12, 4, 5, 15, 3, 11, 14},
      {11, 10, 15, 5, 0, 12, 14, 8, 6, 2, 3, 9, 1, 7, 13, 4}}},
    {"Gost28147-89-CryptoPro-B-ParamSet",
     "1.2.643.2.2.31.2",
     {{8, 4, 11, 1, 3, 5, 0, 9, 2, 14, 10, 12, 13, 6, 7, 15},
      {0, 1, 2, 10, 4, 13, 5, 12, 9, 7, 3, 15, 11, 8, 6, 14},
      {14, 12, 0, 10, 9, 2, 13, 11, 7, 5, 8, 15, 3, 6, 1, 4},
      {7, 5, 0, 13, 11, 6, 1, 2, 3, 10, 12, 15, 4, 14, 9, 8},
      {2, 7, 12, 15, 9, 5, 10, 11, 1, 4, 0, 13, 6, 8, 14, 3},
      {8, 3, 2, 6, 4, 13, 14, 11, 12, 1, 7, 15, 10, 0, 9, 5},
      {5, 2, 10, 11, 9, 1, 12, 3, 7, 4, 13, 0, 6, 15, 8, 14},
      {0, 4, 11, 14, 8, 3, 7, 1, 10, 2, 9, 6, 15, 13, 5, 12}}},
    {"Gost28147-89-CryptoPro-C-ParamSet",
     "1.2.643.2.2.31.3",
     {{1, 11, 12, 2, 9, 13, 0, 15, 4, 5, 8, 14, 10, 7, 6, 3},
      {0, 1, 7, 13, 11, 4, 5, 2, 8, 14, 15, 12, 9, 10, 6, 3},
      {8, 2, 5, 0, 4, 9, 15, 10, 3, 7, 12, 13, 6, 14, 1, 11},
      {3, 6, 0, 1, 5, 13, 10, 8, 11, 2, 9, 7, 14, 15, 12, 4},
      {8, 13, 11, 0, 4, 5, 1, 2, 9, 3, 12, 14, 6, 15, 10, 7},
      {12, 9, 11, 1, 8, 14, 2, 4, 7, 3, 6, 5, 10, 0, 15, 13},
      {10, 9, 6, 8, 13, 14, 2, 0, 15, 3, 5, 11, 4, 1, 12, 7},
      {7, 4, 0, 5, 10, 2, 15, 14, 12, 6, 1, 11, 13, 9, 3, 8}}},
    {"Gost28147-89-CryptoPro-D-ParamSet",
     "1.2.643.2.2.31.4",
     {{15, 12, 2, 10, 6, 4, 5, 0, 7, 9, 14, 13, 1, 11, 8, 3},
      {11, 6, 3, 4, 12, 15, 14, 2, 7, 13, 8, 0, 5, 10, 9, 1},
      {1, 12, 11, 0, 15, 14, 6, 5, 10, 13, 4, 8, 9, 3, 7, 2},
      {1, 5, 14, 12, 10, 7, 0, 13, 6, 2, 11, 4, 9, 3, 15, 8},
      {0, 12, 8, 9, 13, 2, 10, 11, 7, 3, 6, 5, 4, 14, 15, 1},
      {8, 0, 15, 3, 2, 5, 14, 11, 1, 10, 4, 7, 12, 9, 13, 6},
      {3, 0, 6, 15, 1, 14, 9, 2, 13, 8, 12, 4, 11, 10, 5, 7},
      {1, 10, 6, 8, 15, 11, 0, 4, 12, 3, 5, 9, 7, 13, 2, 14}}},
    {"id-tc26-gost-28147-param-Z",
     "1.2.643.7.1.2.5.1.1",
     {{12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
      {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
      {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
      {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
      {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
      {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
      {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
      {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2}}},
};

inline const PublishedSbox& PublishedSboxNamed(std::string_view name) {
    for (const auto& s : kPublishedSboxes) {
        if (name == s.name)
            return s;
    }
    std::abort();
}

}  // namespace gost_test
