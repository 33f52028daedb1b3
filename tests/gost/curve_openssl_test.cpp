// Cross-checks with the openssl command and its GOST engine: keys it makes,
// signatures both ways and its VKO derivation. Skipped where the engine is
// missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "curve_test_util.h"
#include "test_support.h"

using namespace curvetest;

namespace {

// Runs a shell command, returns its exit status and standard output.
int Shell(const std::string& cmd, std::string* out = nullptr) {
    int status = -1;
    std::string text = zorv_test::command_output(cmd + " 2>/dev/null", &status);
    if (out)
        *out = text;
    return status;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t n) {
    zorv_test::write_file(path, std::string(reinterpret_cast<const char*>(data), n));
}

struct Key {
    Num d;
    Point pub;
};

class OpensslGost : public ::testing::Test {
protected:
    void SetUp() override {
        // The GOST engine is the reference that tools/bootstrap.sh installs
        // (libengine-gost-openssl): never a reason to skip.
        ASSERT_EQ(Shell("openssl genpkey -engine gost -algorithm gost2012_256 -pkeyopt paramset:A "
                        "-out " +
                        Path("probe.pem")),
                  0)
            << "openssl has no usable GOST engine";
    }

    std::string Path(const std::string& name) const { return dir_.file(name); }

    // Makes a key with openssl and reads its numbers from the text form.
    Key MakeKey(const std::string& paramset, const std::string& name) {
        Key k{};
        EXPECT_EQ(Shell("openssl genpkey -engine gost -algorithm gost2012_256 -pkeyopt paramset:" +
                        paramset + " -out " + Path(name + ".pem")),
                  0);
        EXPECT_EQ(Shell("openssl pkey -engine gost -in " + Path(name + ".pem") + " -pubout -out " +
                        Path(name + ".pub")),
                  0);
        std::string text;
        EXPECT_EQ(Shell("openssl pkey -engine gost -noout -text -in " + Path(name + ".pem"), &text),
                  0);
        // "Private key: HEX", then "X:HEX" and "Y:HEX" of the public key.
        auto hex_after = [&](const std::string& label, size_t from, size_t* end) {
            size_t at = text.find(label, from);
            if (at == std::string::npos)
                return std::string();
            at = text.find_first_not_of(' ', at + label.size());
            size_t stop = text.find_first_not_of("0123456789ABCDEFabcdef", at);
            *end = stop;
            return text.substr(at, stop - at);
        };
        size_t pos = 0;
        std::string d = hex_after("Private key:", 0, &pos);
        std::string x = d.empty() ? "" : hex_after("X:", pos, &pos);
        std::string y = x.empty() ? "" : hex_after("Y:", pos, &pos);
        if (y.empty()) {
            ADD_FAILURE() << "unexpected key text:\n" << text;
            return k;
        }
        k.d = NumFromHex(d);
        k.pub = PointFromHex(x, y);
        return k;
    }

    zorv_test::TempDir dir_;
};

TEST_F(OpensslGost, KeysSignaturesAndDerivation) {
    std::mt19937_64 rng(17);
    for (const ShippedSet& s : kShippedSets) {
        SCOPED_TRACE(s.openssl_paramset);
        const R3410ParamSet* ps = R34101_SelectParams(s.nid);
        Key k1 = MakeKey(s.openssl_paramset, "k1");
        Key k2 = MakeKey(s.openssl_paramset, "k2");

        // The same public key from the same private key.
        Point pub{};
        R3410_256_PubKey(ps, pub.data(), k1.d.data());
        EXPECT_EQ(pub, k1.pub);

        // openssl signs the 32 hash bytes as the little-endian number e and
        // writes s || r big-endian; the library writes r || s little-endian.
        Num e = RandomNum(rng);
        WriteFile(Path("hash"), e.data(), e.size());
        ASSERT_EQ(Shell("openssl pkeyutl -engine gost -sign -inkey " + Path("k1.pem") + " -in " +
                        Path("hash") + " -out " + Path("sig.ossl")),
                  0);
        std::string theirs = zorv_test::read_file(Path("sig.ossl"));
        ASSERT_EQ(theirs.size(), 64u);
        Point sig{};
        for (int i = 0; i < 32; ++i) {
            sig[i] = static_cast<uint8_t>(theirs[63 - i]);       // r
            sig[32 + i] = static_cast<uint8_t>(theirs[31 - i]);  // s
        }
        EXPECT_EQ(R3410_256_Check(ps, e.data(), sig.data(), k1.pub.data()), 0);

        Num nonce = RandomBelow(rng, GcryptCurve(s.gcrypt_name).q);
        ASSERT_EQ(R3410_256_Sign(ps, sig.data(), e.data(), nonce.data(), k1.d.data()), 0);
        uint8_t ours[64];
        for (int i = 0; i < 32; ++i) {
            ours[63 - i] = sig[i];
            ours[31 - i] = sig[32 + i];
        }
        WriteFile(Path("sig.ours"), ours, sizeof ours);
        EXPECT_EQ(Shell("openssl pkeyutl -engine gost -verify -pubin -inkey " + Path("k1.pub") +
                        " -in " + Path("hash") + " -sigfile " + Path("sig.ours")),
                  0);

        // Derivation: Streebog-256 of x || y of the VKO point, UKM taken as a
        // little-endian number.
        Num ukm{};
        for (int i = 0; i < 8; ++i)
            ukm[i] = static_cast<uint8_t>(rng() | 1);
        std::string ukm_hex;
        for (int i = 0; i < 8; ++i) {
            char b[3];
            snprintf(b, sizeof b, "%02x", ukm[i]);
            ukm_hex += b;
        }
        ASSERT_EQ(
            Shell("openssl pkeyutl -engine gost -derive -inkey " + Path("k1.pem") + " -peerkey " +
                  Path("k2.pub") + " -pkeyopt ukmhex:" + ukm_hex + " -out " + Path("shared")),
            0);
        std::string derived = zorv_test::read_file(Path("shared"));
        Point vko{};
        ASSERT_EQ(R3410_256_DHShareKey(ps, vko.data(), k1.d.data(), k2.pub.data(), ukm.data()), 0);
        uint8_t h[32];
        gcry_md_hash_buffer(GCRY_MD_STRIBOG256, h, vko.data(), vko.size());
        EXPECT_EQ(derived, std::string(reinterpret_cast<char*>(h), 32));
    }
}

}  // namespace
