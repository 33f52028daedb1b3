// Differential tests of the Magma core and modes against two independent
// implementations: OpenSSL 3 with the GOST provider and libgcrypt's
// GOST 28147-89 with its named S-boxes. Random keys, IVs and lengths; the
// modes with wide forms run on every path this build and processor have.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gost/magma_common.h"
#include "gost/msk_drv.h"
#include "gost_test_util.h"

namespace {

using gost_test::BlocksToLe;
using gost_test::Bytes;
using gost_test::KeyToLe;
using gost_test::Load64Le;
using gost_test::ToHex;

// Random lengths 0..129 and a few large ones.
std::vector<size_t> Lengths() {
    std::vector<size_t> v;
    for (size_t n = 0; n <= 129; ++n)
        v.push_back(n);
    for (size_t n : {1000u, 1024u, 1031u, 4096u, 65536u + 5u})
        v.push_back(n);
    return v;
}

class Random {
public:
    explicit Random(uint32_t seed) : rng_(seed) {}
    Bytes Get(size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = static_cast<uint8_t>(rng_());
        return b;
    }
    uint32_t Word() { return static_cast<uint32_t>(rng_()); }

private:
    std::mt19937 rng_;
};

// ---- OpenSSL with the GOST provider -----------------------------------------

class OpenSslGost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The provider's GOST 28147-89 cipher takes its S-box from here.
        setenv("CRYPT_PARAMS", "id-tc26-gost-28147-param-Z", 1);
        // The default library context: the provider's MACs look their
        // algorithms up there.
        ctx_ = nullptr;
        gost_ = OSSL_PROVIDER_load(ctx_, "gostprov");
        default_ = OSSL_PROVIDER_load(ctx_, "default");
    }
    static void TearDownTestSuite() {
        OSSL_PROVIDER_unload(gost_);
        OSSL_PROVIDER_unload(default_);
    }
    void SetUp() override { ASSERT_NE(gost_, nullptr) << "the gostprov provider is not installed"; }

    static Bytes Cipher(const char* name, const Bytes& key, const Bytes& iv, const Bytes& in) {
        std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
            EVP_CIPHER_fetch(ctx_, name, nullptr), EVP_CIPHER_free);
        EXPECT_NE(cipher, nullptr) << name;
        if (!cipher)
            return {};
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
        EXPECT_EQ(static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher.get())), iv.size()) << name;
        EXPECT_EQ(EVP_EncryptInit_ex2(c.get(), cipher.get(), key.data(), iv.data(), nullptr), 1);
        EVP_CIPHER_CTX_set_padding(c.get(), 0);
        Bytes out(in.size() + 16);
        int n = 0, tail = 0;
        EXPECT_EQ(
            EVP_EncryptUpdate(c.get(), out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
        EXPECT_EQ(EVP_EncryptFinal_ex(c.get(), out.data() + n, &tail), 1);
        out.resize(static_cast<size_t>(n + tail));
        return out;
    }

    static Bytes Mac(const char* name, const Bytes& key, const Bytes& in) {
        std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(ctx_, name, nullptr),
                                                              EVP_MAC_free);
        EXPECT_NE(mac, nullptr) << name;
        if (!mac)
            return {};
        std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> c(EVP_MAC_CTX_new(mac.get()),
                                                                    EVP_MAC_CTX_free);
        // Key and size as parameters, as the openssl mac command passes them.
        size_t size = 8;
        Bytes key_copy = key;
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, key_copy.data(), key_copy.size()),
            OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
        EXPECT_EQ(EVP_MAC_CTX_set_params(c.get(), params), 1);
        EXPECT_EQ(EVP_MAC_init(c.get(), nullptr, 0, nullptr), 1);
        EXPECT_EQ(EVP_MAC_update(c.get(), in.data(), in.size()), 1);
        Bytes out(8);
        size_t n = 0;
        EXPECT_EQ(EVP_MAC_final(c.get(), out.data(), &n, out.size()), 1);
        out.resize(n);
        return out;
    }

    static OSSL_LIB_CTX* ctx_;
    static OSSL_PROVIDER* gost_;
    static OSSL_PROVIDER* default_;
};

OSSL_LIB_CTX* OpenSslGost::ctx_ = nullptr;
OSSL_PROVIDER* OpenSslGost::gost_ = nullptr;
OSSL_PROVIDER* OpenSslGost::default_ = nullptr;

Bytes Iv32Be(uint32_t iv) {
    return {static_cast<uint8_t>(iv >> 24), static_cast<uint8_t>(iv >> 16),
            static_cast<uint8_t>(iv >> 8), static_cast<uint8_t>(iv)};
}

// The modes with wide forms, once per path (table, SSSE3, AVX2).
class OpenSslGostPath : public OpenSslGost, public ::testing::WithParamInterface<MagmaPath> {
protected:
    void SetUp() override {
        OpenSslGost::SetUp();
        if (magma_force_path(GetParam()) != 0) {
            GTEST_SKIP() << "path " << GetParam() << " missing in this build or processor";
        }
    }
    void TearDown() override { magma_force_path(MAGMA_PATH_AUTO); }
};

INSTANTIATE_TEST_SUITE_P(Paths, OpenSslGostPath,
                         ::testing::Values(MAGMA_PATH_TABLE, MAGMA_PATH_SSSE3, MAGMA_PATH_AVX2),
                         [](const ::testing::TestParamInfo<MagmaPath>& info) {
                             return std::string(info.param == MAGMA_PATH_TABLE   ? "table"
                                                : info.param == MAGMA_PATH_SSSE3 ? "ssse3"
                                                                                 : "avx2");
                         });

TEST_P(OpenSslGostPath, MagmaCtr) {
    Random rnd(1);
    for (size_t len : Lengths()) {
        const Bytes key = rnd.Get(32), data = rnd.Get(len);
        const uint32_t iv = rnd.Word();
        const Bytes expected = Cipher("magma-ctr", key, Iv32Be(iv), data);
#if !ZORV_GOST_CLIENT
        Bytes buf = data;
        magma_ctr_msb(iv, KeyToLe(key).data(), buf.data(), static_cast<int32_t>(len));
        EXPECT_EQ(ToHex(buf), ToHex(expected)) << len;
#endif
        // The LE form over whole blocks: the same keystream, byte-reversed.
        const size_t whole = len & ~size_t{7};
        Bytes le = BlocksToLe(Bytes(data.begin(), data.begin() + whole));
        magma_ctr(iv, 0, KeyToLe(key).data(), le.data(), static_cast<int32_t>(whole));
        EXPECT_EQ(ToHex(BlocksToLe(le)), ToHex(expected.data(), whole)) << len;
    }
}

// CBC encryption chains the single-block function: it checks the core on
// random keys and blocks.
TEST_F(OpenSslGost, MagmaCbcChecksTheBlockFunction) {
    Random rnd(2);
    for (size_t nblocks : {1u, 2u, 3u, 16u, 129u}) {
        const Bytes key = rnd.Get(32), iv = rnd.Get(8), data = rnd.Get(8 * nblocks);
        const Bytes expected = Cipher("magma-cbc", key, iv, data);
        const Bytes key_le = KeyToLe(key);
        uint64_t c = gost_test::Load64Be(iv.data());
        Bytes ours(data.size());
        for (size_t i = 0; i < nblocks; ++i) {
            c = gost_test::Encrypt(magma_get_UZ(), key_le.data(),
                                   c ^ gost_test::Load64Be(&data[8 * i]));
            gost_test::Store64Be(&ours[8 * i], c);
        }
        EXPECT_EQ(ToHex(ours), ToHex(expected)) << nblocks;
        // And back through the decryption function.
        for (size_t i = nblocks; i-- > 0;) {
            uint8_t in[8], out[8];
            gost_test::Store64Le(in, gost_test::Load64Be(&ours[8 * i]));
            gostdecrypt(magma_get_UZ(), key_le.data(), in, out);
            const uint64_t prev =
                i ? gost_test::Load64Be(&ours[8 * (i - 1)]) : gost_test::Load64Be(iv.data());
            EXPECT_EQ(Load64Le(out) ^ prev, gost_test::Load64Be(&data[8 * i])) << i;
        }
    }
}

TEST_F(OpenSslGost, MagmaMac) {
    Random rnd(3);
    for (size_t len : Lengths()) {
        const Bytes key = rnd.Get(32), data = rnd.Get(len);
        const Bytes expected = Mac("magma-mac", key, data);
        ASSERT_EQ(expected.size(), 8u);
        uint8_t out[8];
#if !ZORV_GOST_CLIENT
        magma_cmac_msb(key.data(), data.data(), static_cast<uint32_t>(len), out);
        EXPECT_EQ(ToHex(out, 8), ToHex(expected)) << len;
#endif
        const Bytes le = BlocksToLe(data);
        EXPECT_EQ(magma_cmac(KeyToLe(key).data(), le.data(), static_cast<uint32_t>(len), out),
                  gost_test::Load64Be(expected.data()))
            << len;
    }
}

// gost89 is CFB over GOST 28147-89 in the library's own byte order. Beyond
// 1024 bytes the provider changes the key (CryptoPro key meshing), which this
// library does not do, so the lengths stop there.
TEST_F(OpenSslGost, Gost89CfbWithParamZ) {
    Random rnd(4);
    for (size_t len : Lengths()) {
        if (len > 1024)
            continue;
        const Bytes key = rnd.Get(32), iv = rnd.Get(8), data = rnd.Get(len);
        const Bytes expected = Cipher("gost89", key, iv, data);
        Bytes buf = iv;
        buf.insert(buf.end(), data.begin(), data.end());
        buf.resize(8 + ((len + 7) & ~size_t{7}));
        EncipherData8(magma_get_UZ(), key.data(), buf.data(), static_cast<uint32_t>(8 + len));
        EXPECT_EQ(ToHex(buf.data() + 8, len), ToHex(expected)) << len;
        DecipherData8(magma_get_UZ(), key.data(), buf.data(), static_cast<uint32_t>(len));
        EXPECT_EQ(ToHex(buf.data() + 8, len), ToHex(data)) << len;
    }
}

// The 28147 MAC with param-Z (gost-mac-12) and CryptoPro-A (gost-mac). The
// provider appends a zero block to a single-block message, which this MAC
// does not, so the lengths start above 8; they stop at 1024 (key meshing).
TEST_F(OpenSslGost, Gost28147Mac) {
    const Bytes crypto_pro_a =
        gost_test::RoundTable(gost_test::PublishedSboxNamed("Gost28147-89-CryptoPro-A-ParamSet"));
    Random rnd(5);
    for (size_t len : Lengths()) {
        if (len <= 8 || len > 1024)
            continue;
        const Bytes key = rnd.Get(32), data = rnd.Get(len);
        uint8_t ours[8];
        gost_test::Store64Le(
            ours, ImPrefix64(magma_get_UZ(), key.data(), data.data(), static_cast<uint32_t>(len)));
        EXPECT_EQ(ToHex(ours, 8), ToHex(Mac("gost-mac-12", key, data))) << len;
        gost_test::Store64Le(
            ours, ImPrefix64(reinterpret_cast<const uint32_t*>(crypto_pro_a.data()), key.data(),
                             data.data(), static_cast<uint32_t>(len)));
        EXPECT_EQ(ToHex(ours, 8), ToHex(Mac("gost-mac", key, data))) << len;
    }
}

#if !ZORV_GOST_CLIENT
TEST_P(OpenSslGostPath, MagmaCtrAcpkm) {
    Random rnd(6);
    std::vector<size_t> lengths = Lengths();
    for (size_t n : {1023u, 2047u, 2048u, 2049u, 5000u})
        lengths.push_back(n);
    for (size_t len : lengths) {
        const Bytes key = rnd.Get(32), data = rnd.Get(len);
        const uint32_t iv = rnd.Word();
        const Bytes expected = Cipher("magma-ctr-acpkm", key, Iv32Be(iv), data);
        Bytes buf = data;
        // The IV argument is the provider's 4 IV bytes read little-endian.
        magma_ctracpkm_msb(__builtin_bswap32(iv), key.data(), buf.data(),
                           static_cast<int32_t>(len));
        EXPECT_EQ(ToHex(buf), ToHex(expected)) << len;
    }
}
#endif

// ---- libgcrypt GOST 28147-89 ------------------------------------------------

class Libgcrypt : public ::testing::TestWithParam<gost_test::PublishedSbox> {
protected:
    static void SetUpTestSuite() {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }

    Bytes Cipher(int mode, const Bytes& key, const Bytes& iv, const Bytes& in, bool decrypt) {
        gcry_cipher_hd_t h = nullptr;
        EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, mode, 0), 0u);
        EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
        EXPECT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(GetParam().oid), 0), 0u)
            << GetParam().oid;
        if (!iv.empty()) {
            EXPECT_EQ(gcry_cipher_setiv(h, iv.data(), iv.size()), 0u);
        }
        Bytes out(in.size());
        if (decrypt) {
            EXPECT_EQ(gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size()), 0u);
        } else {
            EXPECT_EQ(gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size()), 0u);
        }
        gcry_cipher_close(h);
        return out;
    }

    Bytes Imit(const Bytes& key, const Bytes& in) {
        gcry_mac_hd_t h = nullptr;
        EXPECT_EQ(gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr), 0u);
        EXPECT_EQ(gcry_mac_setkey(h, key.data(), key.size()), 0u);
        EXPECT_EQ(gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(GetParam().oid), 0), 0u);
        EXPECT_EQ(gcry_mac_write(h, in.data(), in.size()), 0u);
        Bytes out(4);
        size_t n = out.size();
        EXPECT_EQ(gcry_mac_read(h, out.data(), &n), 0u);
        out.resize(n);
        gcry_mac_close(h);
        return out;
    }

    const uint32_t* Table() {
        if (table_.empty())
            table_ = gost_test::RoundTable(GetParam());
        return reinterpret_cast<const uint32_t*>(table_.data());
    }

private:
    Bytes table_;
};

TEST_P(Libgcrypt, EcbBlocks) {
    Random rnd(7);
    for (int i = 0; i < 16; ++i) {
        const Bytes key = rnd.Get(32), data = rnd.Get(64);
        const Bytes expected = Cipher(GCRY_CIPHER_MODE_ECB, key, {}, data, false);
        Bytes ours(64);
        for (size_t b = 0; b < 64; b += 8)
            gostcrypt(Table(), key.data(), &data[b], &ours[b]);
        EXPECT_EQ(ToHex(ours), ToHex(expected));
        Bytes back(64);
        for (size_t b = 0; b < 64; b += 8)
            gostdecrypt(Table(), key.data(), &ours[b], &back[b]);
        EXPECT_EQ(back, data);
        Bytes wrapped(data.begin(), data.begin() + 32);
        EncipherKeyOnly(Table(), key.data(), wrapped.data());
        EXPECT_EQ(ToHex(wrapped), ToHex(expected.data(), 32));
    }
}

TEST_P(Libgcrypt, CfbWholeBlocks) {
    Random rnd(8);
    for (size_t nblocks : {0u, 1u, 2u, 7u, 64u}) {
        const Bytes key = rnd.Get(32), iv = rnd.Get(8), data = rnd.Get(8 * nblocks);
        const Bytes expected = Cipher(GCRY_CIPHER_MODE_CFB, key, iv, data, false);
        Bytes buf = data;
        const uint64_t ivv = Load64Le(iv.data());
        EncipherData8SA(Table(), key.data(), buf.data(), static_cast<uint32_t>(nblocks),
                        static_cast<uint32_t>(ivv), static_cast<uint32_t>(ivv >> 32));
        EXPECT_EQ(ToHex(buf), ToHex(expected)) << nblocks;
    }
}

TEST_P(Libgcrypt, Imit) {
    Random rnd(9);
    for (size_t len : {9u, 16u, 17u, 31u, 32u, 33u, 100u, 1024u}) {
        const Bytes key = rnd.Get(32), data = rnd.Get(len);
        const Bytes expected = Imit(key, data);
        ASSERT_EQ(expected.size(), 4u);
        uint8_t ours[4];
        const uint32_t lo = ImPrefix(Table(), key.data(), data.data(), static_cast<uint32_t>(len));
        for (int i = 0; i < 4; ++i)
            ours[i] = static_cast<uint8_t>(lo >> (8 * i));
        EXPECT_EQ(ToHex(ours, 4), ToHex(expected)) << len;
    }
}

INSTANTIATE_TEST_SUITE_P(NamedSboxes, Libgcrypt, ::testing::ValuesIn(gost_test::kPublishedSboxes));

// libgcrypt's OFB with param-Z is plain OFB: the wrappers' whole-word form.
TEST(LibgcryptOfb, ParamZ) {
    Random rnd(10);
    for (size_t nblocks : {1u, 2u, 5u, 100u}) {
        const Bytes key = rnd.Get(32), iv = rnd.Get(8), data = rnd.Get(8 * nblocks);
        gcry_cipher_hd_t h = nullptr;
        ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_OFB, 0), 0u);
        gcry_cipher_setkey(h, key.data(), key.size());
        ASSERT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>("1.2.643.7.1.2.5.1.1"), 0),
                  0u);
        gcry_cipher_setiv(h, iv.data(), iv.size());
        Bytes expected(data.size());
        gcry_cipher_encrypt(h, expected.data(), expected.size(), data.data(), data.size());
        gcry_cipher_close(h);

        Bytes buf = iv;
        buf.insert(buf.end(), data.begin(), data.end());
        EncipherData8MAGMAOFB(key.data(), buf.data(), static_cast<uint32_t>(buf.size()));
        EXPECT_EQ(ToHex(buf.data() + 8, data.size()), ToHex(expected)) << nblocks;
        Bytes exact = data;
        magma_ofb(key.data(), exact.data(), static_cast<uint32_t>(exact.size()), iv.data());
        EXPECT_EQ(exact, Bytes(buf.begin() + 8, buf.end()));
    }
}

}  // namespace
