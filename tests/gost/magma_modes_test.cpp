// The table-driven Magma modes against plain models written from the
// standards on top of the single-block function: lengths around block and
// section edges, counter wrap, and the bytes a call may touch.
#include <gtest/gtest.h>

#include <vector>

#include "gost/magma_common.h"
#include "gost/msk_drv.h"
#include "gost_test_util.h"

namespace {

using gost_test::BlocksToLe;
using gost_test::Bytes;
using gost_test::Encrypt;
using gost_test::FromHex;
using gost_test::KeyToLe;
using gost_test::Load64Be;
using gost_test::Load64Le;
using gost_test::RandomBytes;
using gost_test::Store64Be;
using gost_test::ToHex;

uint64_t E(const Bytes& key_le, uint64_t x) {
    return Encrypt(MAGMA_sbox_4k, key_le.data(), x);
}

uint64_t Double(uint64_t v) {
    return (v << 1) ^ ((v >> 63) ? 0x1B : 0);
}

// GOST R 34.13-2015 MAC, n = 64, in the standard's byte order.
uint64_t ModelCmac(const Bytes& key_le, const Bytes& data) {
    const uint64_t k1 = Double(E(key_le, 0)), k2 = Double(k1);
    const size_t nblocks = data.empty() ? 1 : (data.size() + 7) / 8;
    uint64_t c = 0;
    for (size_t i = 0; i + 1 < nblocks; ++i)
        c = E(key_le, c ^ Load64Be(&data[8 * i]));
    const size_t r = data.size() - 8 * (nblocks - 1);
    uint8_t last[8] = {};
    std::copy(data.begin() + 8 * (nblocks - 1), data.end(), last);
    if (r == 8)
        return E(key_le, c ^ Load64Be(last) ^ k1);
    last[r] = 0x80;
    return E(key_le, c ^ Load64Be(last) ^ k2);
}

// CTR: block i XORed with E(hi : lo + i), keystream bytes in the given order.
Bytes ModelCtr(const Bytes& key_le, uint32_t hi, uint32_t lo, Bytes data, bool be) {
    for (size_t i = 0; i < data.size(); i += 8, ++lo) {
        const uint64_t ks = E(key_le, uint64_t{hi} << 32 | lo);
        for (size_t j = 0; j < 8 && i + j < data.size(); ++j) {
            data[i + j] ^= static_cast<uint8_t>(be ? ks >> (56 - 8 * j) : ks >> (8 * j));
        }
    }
    return data;
}

Bytes ModelOfb(const Bytes& key_le, uint64_t s, Bytes data) {
    for (size_t i = 0; i < data.size(); i += 8) {
        s = E(key_le, s);
        for (size_t j = 0; j < 8 && i + j < data.size(); ++j) {
            data[i + j] ^= static_cast<uint8_t>(s >> (8 * j));
        }
    }
    return data;
}

const std::vector<uint32_t> kLengths = [] {
    std::vector<uint32_t> v;
    for (uint32_t n = 0; n <= 72; ++n)
        v.push_back(n);
    for (uint32_t n : {127u, 128u, 129u, 1000u, 4099u})
        v.push_back(n);
    return v;
}();

TEST(MagmaCmac, MatchesTheStandardModelForEveryLengthClass) {
    for (uint32_t len : kLengths) {
        const Bytes key = RandomBytes(32, len);
        const Bytes data = RandomBytes(len, 1000 + len);
        const uint64_t expected = ModelCmac(key, data);
        // LE convention: the standard's blocks byte-reversed, partial block too.
        const Bytes le = BlocksToLe(data);
        uint8_t out[8];
        EXPECT_EQ(magma_cmac(key.data(), le.data(), len, out), expected) << len;
        EXPECT_EQ(Load64Le(out), expected) << len;
#if !ZORV_GOST_CLIENT
        magma_cmac_msb_keylsb(key.data(), data.data(), len, out);
        EXPECT_EQ(Load64Be(out), expected) << len;
        // The BE key form is the standard's key string.
        const Bytes key_be = KeyToLe(key);
        EXPECT_EQ(magma_cmac_msb(key_be.data(), data.data(), len, out), __builtin_bswap64(expected))
            << len;
        EXPECT_EQ(Load64Be(out), expected) << len;
#endif
    }
}

TEST(MagmaCmac, EmptyInputReadsNoData) {
    const Bytes key = RandomBytes(32, 1);
    uint8_t out[8];
    // Pad = the single bit 63, XORed with K2.
    const uint64_t k2 = Double(Double(E(key, 0)));
    EXPECT_EQ(magma_cmac(key.data(), nullptr, 0, out), E(key, (uint64_t{1} << 63) ^ k2));
}

TEST(MagmaCtr, MatchesTheModelAndTouchesExactlyLenBytes) {
    for (uint32_t len : kLengths) {
        const Bytes key = RandomBytes(32, len);
        const Bytes data = RandomBytes(len + 8, 2000 + len);  // 8 canary bytes
        Bytes buf = data;
        magma_ctr(0xa1b2c3d4, 0x00070000, key.data(), buf.data(), static_cast<int32_t>(len));
        Bytes expected =
            ModelCtr(key, 0xa1b2c3d4, 0x00070000, Bytes(data.begin(), data.end() - 8), false);
        expected.insert(expected.end(), data.end() - 8, data.end());
        EXPECT_EQ(ToHex(buf), ToHex(expected)) << len;
        magma_ctr(0xa1b2c3d4, 0x00070000, key.data(), buf.data(), static_cast<int32_t>(len));
        EXPECT_EQ(buf, data) << len;
    }
}

TEST(MagmaCtr, NegativeLengthChangesNothing) {
    const Bytes key = RandomBytes(32, 3);
    Bytes buf = RandomBytes(16, 4);
    const Bytes orig = buf;
    magma_ctr(1, 2, key.data(), buf.data(), -8);
    EXPECT_EQ(buf, orig);
}

TEST(MagmaCtr, LowHalfWrapsWithoutCarry) {
    const Bytes key = RandomBytes(32, 5);
    const Bytes data = RandomBytes(48, 6);
    Bytes buf = data;
    magma_ctr(0x11111111, 0xfffffffe, key.data(), buf.data(), 48);
    EXPECT_EQ(Load64Le(&buf[16]) ^ Load64Le(&data[16]), E(key, uint64_t{0x11111111} << 32));
    EXPECT_EQ(ToHex(buf), ToHex(ModelCtr(key, 0x11111111, 0xfffffffe, data, false)));
}

TEST(MagmaOfb, MatchesTheModelAndTouchesExactlyLenBytes) {
    for (uint32_t len : kLengths) {
        const Bytes key = RandomBytes(32, len);
        const Bytes iv = RandomBytes(8, 3000 + len);
        const Bytes data = RandomBytes(len + 8, 4000 + len);
        Bytes buf = data;
        const uint64_t last = magma_ofb(key.data(), buf.data(), len, iv.data());
        Bytes expected = ModelOfb(key, Load64Le(iv.data()), Bytes(data.begin(), data.end() - 8));
        expected.insert(expected.end(), data.end() - 8, data.end());
        EXPECT_EQ(ToHex(buf), ToHex(expected)) << len;
        uint64_t s = Load64Le(iv.data());
        for (uint32_t i = 0; i < (len + 7) / 8; ++i)
            s = E(key, s);
        EXPECT_EQ(last, s) << len;  // the IV itself when len is 0
        magma_ofb(key.data(), buf.data(), len, iv.data());
        EXPECT_EQ(buf, data) << len;
    }
}

#if !ZORV_GOST_CLIENT

TEST(MagmaCtrMsb, MatchesTheModelInTheStandardOrder) {
    for (uint32_t len : kLengths) {
        const Bytes key = RandomBytes(32, len);
        const Bytes data = RandomBytes(len + 8, 5000 + len);
        Bytes buf = data;
        magma_ctr_msb(0x12345678, key.data(), buf.data(), static_cast<int32_t>(len));
        Bytes expected = ModelCtr(key, 0x12345678, 0, Bytes(data.begin(), data.end() - 8), true);
        expected.insert(expected.end(), data.end() - 8, data.end());
        EXPECT_EQ(ToHex(buf), ToHex(expected)) << len;
    }
}

// One key conversion: E(D1) || ... || E(D4) under the key, written big-endian.
Bytes ConvertKey(const Bytes& key_be) {
    const Bytes key_le = KeyToLe(key_be);
    Bytes out(32);
    for (int i = 0; i < 4; ++i) {
        uint64_t d = 0;
        for (int j = 0; j < 8; ++j)
            d = d << 8 | static_cast<uint8_t>(0x80 + 8 * i + j);
        Store64Be(&out[8 * i], E(key_le, d));
    }
    return out;
}

Bytes ModelAcpkm(Bytes key_be, uint32_t iv_arg, Bytes data, size_t section) {
    const uint32_t hi = __builtin_bswap32(iv_arg);
    for (size_t off = 0; off < data.size(); off += section) {
        if (off != 0)
            key_be = ConvertKey(key_be);
        const size_t n = std::min(section, data.size() - off);
        Bytes part(data.begin() + off, data.begin() + off + n);
        part = ModelCtr(KeyToLe(key_be), hi, static_cast<uint32_t>(off / 8), part, true);
        std::copy(part.begin(), part.end(), data.begin() + off);
    }
    return data;
}

TEST(MagmaCtrAcpkm, KeyConversionModelReproducesThePublishedSectionKey) {
    const Bytes key = FromHex("8899aabbccddeeff0011223344556677fedcba98765432100123456789abcdef");
    EXPECT_EQ(ToHex(ConvertKey(key)),
              "863ea017842c3d372b18a85a28e2317d74befc107720de0c9e8ab974abd00ca0");
}

TEST(MagmaCtrAcpkm, FirstSectionIsPlainCtrAndLaterSectionsUseConvertedKeys) {
    const Bytes key = RandomBytes(32, 7);
    const Bytes key_copy = key;
    for (uint32_t len : {0u, 5u, 1023u, 1024u, 1025u, 2048u, 3000u + 3u}) {
        const Bytes data = RandomBytes(len + 8, 6000 + len);
        Bytes buf = data;
        magma_ctracpkm_msb(0x78563412, key.data(), buf.data(), static_cast<int32_t>(len));
        Bytes expected = ModelAcpkm(key, 0x78563412, Bytes(data.begin(), data.end() - 8), 1024);
        expected.insert(expected.end(), data.end() - 8, data.end());
        EXPECT_EQ(ToHex(buf), ToHex(expected)) << len;

        // Up to 1024 bytes this is CTR with the counter's high half = 12345678.
        Bytes ctr = data;
        magma_ctr_msb(0x12345678, KeyToLe(key).data(), ctr.data(),
                      static_cast<int32_t>(std::min(len, 1024u)));
        EXPECT_EQ(ToHex(buf.data(), std::min(len, 1024u)), ToHex(ctr.data(), std::min(len, 1024u)));
        if (len > 1024) {
            EXPECT_NE(ToHex(buf.data() + 1024, len - 1024), ToHex(ctr.data() + 1024, len - 1024));
        }
    }
    EXPECT_EQ(key, key_copy);
}

TEST(MagmaCtrAcpkm, ShortSectionVariantConvertsEverySixteenBytes) {
    const Bytes key = RandomBytes(32, 8);
    for (uint32_t len : {15u, 16u, 17u, 48u, 100u}) {
        const Bytes data = RandomBytes(len, 7000 + len);
        Bytes buf = data;
        magma_ctracpkm_msb_tss(0x01020304, key.data(), buf.data(), static_cast<int32_t>(len));
        EXPECT_EQ(ToHex(buf), ToHex(ModelAcpkm(key, 0x01020304, data, 16))) << len;
    }
}

#endif

}  // namespace
