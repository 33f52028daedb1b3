// Buffer ciphering against libgcrypt's GOST 28147-89: OFB with the Magma
// S-box and CFB with the GOST R 34.11-94 test S-box, both with a zero IV.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "common/zorv_globals.h"
#include "utils/Utils.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char* kMagmaSbox = "1.2.643.7.1.2.5.1.1";
constexpr const char* kHashTestSbox = "1.2.643.2.2.30.0";

Bytes reference(int mode, const char* sbox, const Bytes& key, const Bytes& data) {
    gcry_check_version(nullptr);
    gcry_cipher_hd_t h = nullptr;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, mode, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
    EXPECT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(sbox), 0), 0u);
    const unsigned char iv[8] = {};
    gcry_cipher_setiv(h, iv, sizeof iv);
    Bytes out(data.size());
    if (!data.empty()) {
        EXPECT_EQ(gcry_cipher_encrypt(h, out.data(), out.size(), data.data(), data.size()), 0u);
    }
    gcry_cipher_close(h);
    return out;
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<unsigned char>(rng());
    return b;
}

std::vector<size_t> lengths() {
    std::vector<size_t> v;
    for (size_t n = 0; n <= 41; ++n)
        v.push_back(n);
    v.push_back(1000);
    v.push_back(65539);
    return v;
}

class BufferCipher : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(28147);
        key_ = random_bytes(rng, 32);
        SetBufferKey(key_.data());
    }
    void TearDown() override { SetBufferKey(nullptr); }
    Bytes key_;
};

TEST_F(BufferCipher, MagmaOfbMatchesTheReferenceAndUndoesItself) {
    std::mt19937 rng(1);
    for (size_t n : lengths()) {
        const Bytes data = random_bytes(rng, n);
        Bytes buf = data;
        ASSERT_EQ(EncryptBuffer(buf.data(), static_cast<uint32_t>(n)), 0);
        EXPECT_EQ(buf, reference(GCRY_CIPHER_MODE_OFB, kMagmaSbox, key_, data)) << n;
        ASSERT_EQ(DecryptBuffer(buf.data(), static_cast<uint32_t>(n)), 0);
        EXPECT_EQ(buf, data) << n;
    }
}

TEST_F(BufferCipher, GostCfbWithTheHashTestSboxMatchesTheReference) {
    std::mt19937 rng(2);
    for (size_t n : lengths()) {
        const Bytes data = random_bytes(rng, n);
        Bytes buf = data;
        ASSERT_EQ(DecryptBufferGost(buf.data(), static_cast<uint32_t>(n)), 0);
        EXPECT_EQ(buf, reference(GCRY_CIPHER_MODE_CFB, kHashTestSbox, key_, data)) << n;
    }
}

TEST_F(BufferCipher, OnlyTheGivenLengthChanges) {
    Bytes buf(24, 0x5A);
    ASSERT_EQ(EncryptBuffer(buf.data(), 13), 0);
    ASSERT_EQ(DecryptBufferGost(buf.data() + 13, 0), 0);
    for (size_t i = 13; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0x5A) << i;
}

TEST_F(BufferCipher, NullBufferIsRefused) {
    EXPECT_EQ(EncryptBuffer(nullptr, 8), 1);
    EXPECT_EQ(DecryptBufferGost(nullptr, 8), 1);
    EXPECT_EQ(EncryptBuffer(nullptr, 0), 0);
}

// The key is a setting of the deployment held in memory only: without it the
// functions refuse, and setting it writes nothing to the install directory
// (whose settings file anyone may read).
TEST(BufferCipherKey, WithoutAKeyNothingIsCiphered) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zorv-bufkey-" + std::to_string(getpid()));
    fs::create_directories(dir);
    char saved[sizeof installDir];
    memcpy(saved, installDir, sizeof saved);
    snprintf(installDir, sizeof installDir, "%s", dir.c_str());

    Bytes buf(16, 0x11);
    const Bytes original = buf;
    EXPECT_EQ(EncryptBuffer(buf.data(), 16), 1);
    EXPECT_EQ(DecryptBuffer(buf.data(), 16), 1);
    EXPECT_EQ(DecryptBufferGost(buf.data(), 16), 1);
    EXPECT_EQ(buf, original);

    const Bytes key(32, 0x42);
    SetBufferKey(key.data());
    EXPECT_EQ(EncryptBuffer(buf.data(), 16), 0);
    EXPECT_NE(buf, original);
    SetBufferKey(nullptr);
    EXPECT_EQ(DecryptBuffer(buf.data(), 16), 1);
    EXPECT_TRUE(fs::is_empty(dir));

    memcpy(installDir, saved, sizeof saved);
    fs::remove_all(dir);
}

}  // namespace
