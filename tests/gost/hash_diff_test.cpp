// Differential tests of the hash units against two independent
// implementations: the rhash program (Streebog, GOST R 34.11-94 with the test
// and CryptoPro parameter sets, CRC-32) and OpenSSL 3 with the GOST provider
// (Streebog, GOST R 34.11-94 CryptoPro, HMAC). Random messages of 0..200 bytes
// and a few long ones; Streebog and the HMAC on each path of the compression.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gost/fcs32cc.h"
#include "gost/hash32.h"
#include "gost/hash3411.h"
#include "gost/uzmake.h"
#include "gost_test_util.h"
#include "test_support.h"

namespace {

using gost_test::Bytes;
using gost_test::ToHex;

constexpr size_t kMiB = 1024 * 1024;

std::vector<size_t> Lengths() {
    std::vector<size_t> v;
    for (size_t n = 0; n <= 200; ++n)
        v.push_back(n);
    v.push_back(65536 + 16);
    v.push_back(kMiB);
    return v;
}

Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// The paths of Streebog's compression this build and processor have.
std::vector<int32_t> Paths() {
    std::vector<int32_t> v = {HASH3411_PATH_TABLE};
    if (hash3411_force_path(HASH3411_PATH_AVX512) == 0)
        v.push_back(HASH3411_PATH_AVX512);
    hash3411_force_path(HASH3411_PATH_AUTO);
    return v;
}

std::string Streebog(const Bytes& msg, bool wide, int32_t path) {
    hash3411_force_path(path);
    Hash3411Context ctx;
    uint8_t out[64];
    wide ? Hash3411_512Open(&ctx) : Hash3411Open(&ctx);
    Hash3411(&ctx, msg.data(), static_cast<int32_t>(msg.size()));
    wide ? Hash3411_512Close(&ctx, out) : Hash3411Close(&ctx, out);
    hash3411_force_path(HASH3411_PATH_AUTO);
    return ToHex(out, wide ? 64 : 32);
}

std::vector<uint32_t> Table(const uint8_t* sbox128) {
    std::vector<uint32_t> t(GOST_ROUND_TABLE_WORDS);
    MAKEUZ4K(t.data(), sbox128);
    return t;
}

std::string Gost94(const std::vector<uint32_t>& table, const Bytes& msg) {
    Hash32Context ctx;
    uint8_t out[32];
    Hash32Open(&ctx, table.data());
    Hash32(&ctx, msg.data(), static_cast<uint32_t>(msg.size()));
    Hash32Close(&ctx, out);
    return ToHex(out, 32);
}

std::string Crc32(const Bytes& msg) {
    char text[9];
    snprintf(text, sizeof text, "%08x", ~FCS32(msg.data(), static_cast<int32_t>(msg.size())));
    return text;
}

// ---- rhash ----------------------------------------------------------------------

TEST(RhashDiff, AllHashesOfRandomMessages) {
    zorv_test::TempDir dir;

    std::mt19937 rng(11);
    std::vector<Bytes> messages;
    std::string files;
    for (size_t len : Lengths()) {
        messages.push_back(RandomBytes(rng, len));
        const std::string path = dir.file("m" + std::to_string(messages.size()));
        zorv_test::write_file(path, std::string(messages.back().begin(), messages.back().end()));
        files += " " + path;
    }
    const std::string cmd =
        "rhash --printf='%{gost12-256} %{gost12-512} %{gost94} %{gost94-cryptopro} "
        "%{crc32}\\n'" +
        files;
    int status = -1;
    const std::string output = zorv_test::command_output(cmd, &status);
    ASSERT_EQ(status, 0) << "rhash failed";

    const auto test_table = Table(domuz_v);
    const auto cryptopro_table =
        Table(gost_test::Unpacked(gost_test::PublishedSboxNamed("GostR3411-94-CryptoProParamSet"))
                  .data());
    std::istringstream lines(output);
    for (const Bytes& msg : messages) {
        std::string h256, h512, g94, g94cp, crc;
        ASSERT_TRUE(lines >> h256 >> h512 >> g94 >> g94cp >> crc) << msg.size();
        for (int32_t path : Paths()) {
            EXPECT_EQ(Streebog(msg, false, path), h256) << msg.size() << " bytes, path " << path;
            EXPECT_EQ(Streebog(msg, true, path), h512) << msg.size() << " bytes, path " << path;
        }
        EXPECT_EQ(Gost94(test_table, msg), g94) << msg.size();
        EXPECT_EQ(Gost94(cryptopro_table, msg), g94cp) << msg.size();
        EXPECT_EQ(Crc32(msg), crc) << msg.size();
    }
}

// ---- OpenSSL with the GOST provider --------------------------------------------

class OpenSslDiff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gost_ = OSSL_PROVIDER_load(nullptr, "gostprov");
        default_ = OSSL_PROVIDER_load(nullptr, "default");
    }
    static void TearDownTestSuite() {
        OSSL_PROVIDER_unload(gost_);
        OSSL_PROVIDER_unload(default_);
    }
    void SetUp() override { ASSERT_NE(gost_, nullptr) << "the gostprov provider is not installed"; }

    static std::string Digest(const char* name, const Bytes& msg) {
        std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr),
                                                           EVP_MD_free);
        EXPECT_NE(md, nullptr) << name;
        if (!md)
            return {};
        uint8_t out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out, &n, md.get(), nullptr), 1);
        return ToHex(out, n);
    }

    static std::string Hmac(const Bytes& key, const Bytes& msg) {
        std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(
            EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
        EXPECT_NE(mac, nullptr);
        if (!mac)
            return {};
        std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> c(EVP_MAC_CTX_new(mac.get()),
                                                                    EVP_MAC_CTX_free);
        char digest[] = "md_gost12_256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        EXPECT_EQ(EVP_MAC_init(c.get(), key.data(), key.size(), params), 1);
        EXPECT_EQ(EVP_MAC_update(c.get(), msg.data(), msg.size()), 1);
        uint8_t out[32];
        size_t n = 0;
        EXPECT_EQ(EVP_MAC_final(c.get(), out, &n, sizeof out), 1);
        return ToHex(out, n);
    }

    static OSSL_PROVIDER* gost_;
    static OSSL_PROVIDER* default_;
};

OSSL_PROVIDER* OpenSslDiff::gost_ = nullptr;
OSSL_PROVIDER* OpenSslDiff::default_ = nullptr;

TEST_F(OpenSslDiff, Digests) {
    std::mt19937 rng(12);
    const auto cryptopro_table =
        Table(gost_test::Unpacked(gost_test::PublishedSboxNamed("GostR3411-94-CryptoProParamSet"))
                  .data());
    for (size_t len : Lengths()) {
        const Bytes msg = RandomBytes(rng, len);
        const std::string h256 = Digest("md_gost12_256", msg), h512 = Digest("md_gost12_512", msg);
        for (int32_t path : Paths()) {
            EXPECT_EQ(Streebog(msg, false, path), h256) << len << " bytes, path " << path;
            EXPECT_EQ(Streebog(msg, true, path), h512) << len << " bytes, path " << path;
        }
        // The provider's R 34.11-94 gives another value for the empty message
        // than rhash and the published one (981e5f3c..., checked by the
        // known-answer tests), so it is compared from one byte on.
        if (len != 0) {
            EXPECT_EQ(Gost94(cryptopro_table, msg), Digest("md_gost94", msg)) << len;
        }
    }
}

TEST_F(OpenSslDiff, Hmac) {
    std::mt19937 rng(13);
    for (size_t len : Lengths()) {
        const Bytes key = RandomBytes(rng, 32), msg = RandomBytes(rng, len);
        const std::string expected = Hmac(key, msg);
        for (int32_t path : Paths()) {
            hash3411_force_path(path);
            uint8_t out[32];
            HMAC_GOSTR3411_2012_256(key.data(), msg.data(), static_cast<uint32_t>(len), out);
            hash3411_force_path(HASH3411_PATH_AUTO);
            EXPECT_EQ(ToHex(out, 32), expected) << len << " bytes, path " << path;
        }
    }
}

// KDF_TREE block i is HMAC over [i]_R || label || 00 || seed || [256 n]_2.
TEST_F(OpenSslDiff, KdfTree) {
    std::mt19937 rng(14);
    for (int round = 0; round < 40; ++round) {
        const Bytes key = RandomBytes(rng, 32);
        const Bytes label = RandomBytes(rng, rng() % 40), seed = RandomBytes(rng, rng() % 40);
        const uint8_t R = static_cast<uint8_t>(1 + rng() % 4),
                      n = static_cast<uint8_t>(1 + rng() % 3);
        Bytes out(32 * n);
        ASSERT_EQ(KDF_TREE_GOSTR3411_2012_256(key.data(), label.data(),
                                              static_cast<uint8_t>(label.size()), seed.data(),
                                              static_cast<uint8_t>(seed.size()), R, n, out.data()),
                  n);
        for (uint32_t i = 1; i <= n; ++i) {
            Bytes msg;
            for (int b = R - 1; b >= 0; --b)
                msg.push_back(static_cast<uint8_t>(i >> (8 * b)));
            msg.insert(msg.end(), label.begin(), label.end());
            msg.push_back(0x00);
            msg.insert(msg.end(), seed.begin(), seed.end());
            msg.push_back(n);
            msg.push_back(0x00);
            EXPECT_EQ(ToHex(out.data() + 32 * (i - 1), 32), Hmac(key, msg))
                << "R " << int(R) << " n " << int(n) << " block " << i;
        }
    }
}

}  // namespace
