// A plain MGM (R 1323565.1.026-2019) over the reference Magma, in the
// standard's own byte order, and the mapping between that order and the
// library's. Test-only.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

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

}  // namespace mgm_ref
