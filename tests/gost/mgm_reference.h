// A plain MGM (R 1323565.1.026-2019) over the reference Magma, in the
// standard's own byte order, and the mapping between that order and the
// library's. Test-only.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "magma_std_ref.h"

namespace mgm_ref {

using Bytes = std::vector<uint8_t>;

// GF(2^64) modulo x^64 + x^4 + x^3 + x + 1, Horner's rule from the top bit of b.
inline uint64_t gf_mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    for (int i = 63; i >= 0; --i) {
        const bool carry = r >> 63;
        r <<= 1;
        if (carry) {
            r ^= 0x1b;
        }
        if ((b >> i) & 1) {
            r ^= a;
        }
    }
    return r;
}

struct Sealed {
    Bytes out;     // ciphertext when encrypting, plaintext when decrypting
    uint64_t tag;  // the tag's 8 bytes read big-endian, as the standard prints them
};

// MGM with n = 64 and a 64-bit tag, every string in the standard's order.
inline Sealed mgm(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& in,
                  bool encrypting) {
    using namespace magma_ref;
    constexpr uint64_t kTop = uint64_t{1} << 63;
    uint32_t K[8];
    keys_std(K, key.data());
    const uint64_t icn = load_be(nonce.data()) & ~kTop;
    uint64_t y = encrypt(K, icn);
    uint64_t z = encrypt(K, icn | kTop);

    Sealed r{in, 0};
    for (size_t off = 0; off < in.size(); off += 8) {
        uint8_t ks[8];
        store_be(ks, encrypt(K, y));
        for (size_t j = 0; j < 8 && off + j < in.size(); ++j) {
            r.out[off + j] ^= ks[j];
        }
        y = (y & 0xFFFFFFFF00000000u) | static_cast<uint32_t>(y + 1);  // incr_r
    }
    const Bytes& c = encrypting ? r.out : in;

    uint64_t sum = 0;
    auto mac = [&](const Bytes& v) {
        for (size_t off = 0; off < v.size(); off += 8) {
            uint8_t block[8] = {};  // a partial block is padded with zeros on the right
            std::copy(v.begin() + off, v.begin() + std::min(v.size(), off + 8), block);
            sum ^= gf_mul(encrypt(K, z), load_be(block));
            z += uint64_t{1} << 32;  // incr_l
        }
    };
    mac(aad);
    mac(c);
    const uint64_t lengths = (static_cast<uint64_t>(aad.size() * 8) << 32) | (c.size() * 8);
    sum ^= gf_mul(encrypt(K, z), lengths);
    r.tag = encrypt(K, sum);
    return r;
}

// Standard order <-> library order: every full 8-byte block reversed, and the
// bytes of a final partial block reversed. The mapping is its own inverse.
inline Bytes swap_blocks(const Bytes& v) {
    Bytes r(v);
    for (size_t off = 0; off < r.size(); off += 8) {
        std::reverse(r.begin() + off, r.begin() + std::min(r.size(), off + 8));
    }
    return r;
}

// A key in the standard's order <-> the library's form (each 32-bit round
// key's bytes reversed).
inline Bytes swap_key(const Bytes& key) {
    Bytes r(key);
    for (size_t off = 0; off < r.size(); off += 4) {
        std::reverse(r.begin() + off, r.begin() + off + 4);
    }
    return r;
}

inline Bytes swap_nonce(const Bytes& nonce) {
    return Bytes(nonce.rbegin(), nonce.rend());
}

// The Magma examples of R 1323565.1.026-2019 (RFC 9058, A.2), as printed.
struct Example {
    const char* name;
    const char* key;
    const char* nonce;
    const char* aad;
    const char* plain;
    const char* cipher;
    uint64_t tag;
};

inline const Example kExamples[] = {
    {"A21", "ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "12def06b3c130a59",
     "0101010101010101 0202020202020202 0303030303030303 0404040404040404 0505050505050505 ea",
     "ffeeddccbbaa9988 1122334455667700 8899aabbcceeff0a 0011223344556677 99aabbcceeff0a00 "
     "1122334455667788 aabbcceeff0a0011 2233445566778899 aabbcc",
     "c795066c5f9ea03b 85113342459185ae 1f2e00d6bf2b785d 940470b8bb9c8e7d 9a5dd3731f7ddc70 "
     "ec27cb0ace6fa576 70f65c646abb75d5 47aa37c3bcb5c34e 03bb9c",
     0xa7928069aa10fd10},
    {"A22", "99aabbccddeeff0011223344556677fedcba98765432100123456789abcdef88", "0077665544332211",
     "", "22334455667700ff", "6a95e1426b259d4e", 0x334ee270450bec9e},
};

// Runs the published examples in the library's byte order through an AEAD
// call f(key, nonce, aad, data, encrypt) that works in place and returns the
// tag's 8 bytes read little-endian; checks ciphertext, plaintext and tags.
template <typename F>
void check_examples(F f) {
    using magma_ref::hex;
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.name);
        const Bytes key = swap_key(hex(e.key)), nonce = swap_nonce(hex(e.nonce));
        const Bytes aad = swap_blocks(hex(e.aad)), plain = swap_blocks(hex(e.plain));
        const Bytes cipher = swap_blocks(hex(e.cipher));
        Bytes data = plain;
        EXPECT_EQ(f(key, nonce, aad, data, true), e.tag);
        EXPECT_EQ(data, cipher);
        EXPECT_EQ(f(key, nonce, aad, data, false), e.tag);
        EXPECT_EQ(data, plain);
    }
}

}  // namespace mgm_ref
