// Known answers and behaviour of the hash unit set: GOST R 34.11-2012
// (Streebog), its HMAC and KDF_TREE, GOST R 34.11-94 over bound round tables,
// and the CRC-32 register. Runs on every build of the library, the aarch64
// one included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gost/fcs32cc.h"
#include "gost/hash32.h"
#include "gost/hash3411.h"
#include "gost/uzmake.h"
#include "gost_test_util.h"

namespace {

using gost_test::Bytes;
using gost_test::FromHex;
using gost_test::ToHex;

Bytes Ascii(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The standards print 512-bit values most significant byte first; the
// library holds them least significant byte first.
Bytes Reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}
std::string Reversed(std::string_view hex) {
    return ToHex(Reversed(FromHex(hex)));
}

// A message of n bytes that is not all one value.
Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(i * 131 + (i >> 8) * 7 + 1);
    }
    return b;
}

// Streebog of msg fed in pieces of the given sizes (the rest in one call).
std::string Streebog(size_t bits, const Bytes& msg, const std::vector<size_t>& pieces = {}) {
    Hash3411Context ctx;
    bits == 256 ? Hash3411Open(&ctx) : Hash3411_512Open(&ctx);
    size_t at = 0;
    for (size_t n : pieces) {
        Hash3411(&ctx, msg.data() + at, static_cast<int32_t>(n));
        at += n;
    }
    Hash3411(&ctx, msg.data() + at, static_cast<int32_t>(msg.size() - at));
    uint8_t out[64];
    if (bits == 256) {
        Hash3411Close(&ctx, out);
        return ToHex(out, 32);
    }
    Hash3411_512Close(&ctx, out);
    return ToHex(out, 64);
}

// The Streebog tests run on each path of the compression; a path this build
// or processor lacks is skipped, saying so.
class OnPath : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        if (hash3411_force_path(GetParam()) != 0) {
            GTEST_SKIP() << PathName(GetParam()) << " path missing in this build or processor";
        }
    }
    void TearDown() override { hash3411_force_path(HASH3411_PATH_AUTO); }

public:
    static std::string PathName(int32_t path) {
        return path == HASH3411_PATH_AVX512 ? "Avx512" : "Table";
    }
};

class StreebogOnPath : public OnPath {};
class HmacOnPath : public OnPath {};
class KdfTreeOnPath : public OnPath {};

const auto kPaths = ::testing::Values(HASH3411_PATH_TABLE, HASH3411_PATH_AVX512);
const auto kPathName = [](const ::testing::TestParamInfo<int32_t>& info) {
    return OnPath::PathName(info.param);
};
INSTANTIATE_TEST_SUITE_P(, StreebogOnPath, kPaths, kPathName);
INSTANTIATE_TEST_SUITE_P(, HmacOnPath, kPaths, kPathName);
INSTANTIATE_TEST_SUITE_P(, KdfTreeOnPath, kPaths, kPathName);

// ---- GOST R 34.11-2012 --------------------------------------------------------

// RFC 6986 section 10: M1 (63 bytes) and M2 (72 bytes) and their hashes, all
// printed there most significant byte first.
const Bytes kM1 = Reversed(FromHex(
    "323130393837363534333231303938373635343332313039383736353433323130393837363534333231303938"
    "373635343332313039383736353433323130"));
const Bytes kM2 = Reversed(FromHex(
    "fbe2e5f0eee3c820fbeafaebef20fffbf0e1e0f0f520e0ed20e8ece0ebe5f0f2f120fff0eeec20f120faf2fee5"
    "e2202ce8f6f3ede220e8e6eee1e8f0f2d1202ce8f0f2e5e220e5d1"));
const char kM2Hash256[] = "508f7e553c06501d749a66fc28c6cac0b005746d97537fa85d9e40904efed29d";

TEST_P(StreebogOnPath, Rfc6986Examples) {
    EXPECT_EQ(ToHex(kM1),
              ToHex(Ascii("012345678901234567890123456789012345678901234567890123456789012")));
    EXPECT_EQ(Streebog(512, kM1),
              Reversed("486f64c1917879417fef082b3381a4e211c324f074654c38823a7b76f830ad00"
                       "fa1fbae42b1285c0352f227524bc9ab16254288dd6863dccd5b9f54a1ad0541b"));
    EXPECT_EQ(Streebog(256, kM1),
              Reversed("00557be5e584fd52a449b16b0251d05d27f94ab76cbaa6da890b59d8ef1e159d"));
    EXPECT_EQ(Streebog(512, kM2),
              Reversed("28fbc9bada033b1460642bdcddb90c3fb3e56c497ccd0f62b8a2ad4935e85f03"
                       "7613966de4ee00531ae60f3b5a47f8dae06915d5f2f194996fcabf2622e6881e"));
    EXPECT_EQ(Streebog(256, kM2), Reversed(kM2Hash256));
}

// Values as rhash and OpenSSL print them: the library's output order.
TEST_P(StreebogOnPath, ShortMessages) {
    struct Case {
        const char* msg;
        const char* h256;
        const char* h512;
    };
    const Case cases[] = {
        {"", "3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb",
         "8e945da209aa869f0455928529bcae4679e9873ab707b55315f56ceb98bef0a7"
         "362f715528356ee83cda5f2aac4c6ad2ba3a715c1bcd81cb8e9f90bf4c1c1a8a"},
        {"abc", "4e2919cf137ed41ec4fb6270c61826cc4fffb660341e0af3688cd0626d23b481",
         "28156e28317da7c98f4fe2bed6b542d0dab85bb224445fcedaf75d46e26d7eb8"
         "d5997f3e0915dd6b7f0aab08d9c8beb0d8c64bae2ab8b3c8c6bc53b3bf0db728"},
        // One whole block: the close then hashes the block 01 00 .. 00.
        {"012345678901234567890123456789012345678901234567890123456789abcd",
         "a3a2d08410fa9dc6bc034c7fce27dffea96b5dc03fc90dc50d0dbd36f3d8c745",
         "21c062098cfd0ee7a9db68777b57216cd252e20eda0eb7b82d9d73b23b53b240"
         "20b1f751d7864de39c071a4e6a3da4c51fe611d5681180f9e48cc4a082d07125"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Streebog(256, Ascii(c.msg)), c.h256) << '"' << c.msg << '"';
        EXPECT_EQ(Streebog(512, Ascii(c.msg)), c.h512) << '"' << c.msg << '"';
    }
}

TEST_P(StreebogOnPath, WholeBlockIsCompressedBeforeClose) {
    const Bytes msg = Ascii("0123456789012345678901234567890123456789012345678901234567890123");
    ASSERT_EQ(msg.size(), 64u);
    Hash3411Context ctx;
    Hash3411Open(&ctx);
    Hash3411(&ctx, msg.data(), 64);
    EXPECT_EQ(ctx.buffered, 0u);
    EXPECT_EQ(ctx.N[1], 0x02);  // 512 bits processed
    uint8_t out[32];
    Hash3411Close(&ctx, out);
    EXPECT_EQ(ToHex(out, 32), Streebog(256, msg, {1, 62}));
}

TEST_P(StreebogOnPath, AnySplitGivesTheSameHash) {
    const Bytes msg = Pattern(300);
    const std::vector<std::vector<size_t>> splits = {
        {5, 60, 7}, {63, 1}, {64}, {1, 1, 1, 61, 64, 65}, {0, 0, 127}, {200, 36, 63},
    };
    for (size_t bits : {256u, 512u}) {
        const std::string whole = Streebog(bits, msg);
        for (const auto& split : splits) {
            EXPECT_EQ(Streebog(bits, msg, split), whole) << bits << " bits, split " << split[0];
        }
    }
    // The 72-byte example in pieces of 5, 60 and 7 bytes.
    EXPECT_EQ(Streebog(256, kM2, {5, 60}), Reversed(kM2Hash256));
}

TEST_P(StreebogOnPath, NegativeLengthAddsNothing) {
    Hash3411Context ctx;
    Hash3411Open(&ctx);
    Hash3411(&ctx, "abc", 3);
    Hash3411(&ctx, "xyz", -5);
    uint8_t out[32];
    Hash3411Close(&ctx, out);
    EXPECT_EQ(ToHex(out, 32), Streebog(256, Ascii("abc")));
}

TEST_P(StreebogOnPath, OpenedContext) {
    EXPECT_EQ(sizeof(Hash3411Context), 324u);
    Hash3411Context ctx;
    Hash3411Open(&ctx);
    EXPECT_EQ(ToHex(ctx.h, 64), ToHex(Bytes(64, 0x01)));
    EXPECT_EQ(ctx.buffered, 0u);
    Hash3411_512Open(&ctx);
    EXPECT_EQ(ToHex(ctx.h, 64), ToHex(Bytes(64, 0x00)));
    Bytes step(64, 0);
    step[1] = 0x02;  // 512
    EXPECT_EQ(ToHex(ctx.step, 64), ToHex(step));
    EXPECT_EQ(ToHex(ctx.N, 64), ToHex(Bytes(64, 0)));
    EXPECT_EQ(ToHex(ctx.sigma, 64), ToHex(Bytes(64, 0)));
}

// Streebog of msg on the given path, in the pieces given.
std::string StreebogOn(int32_t path, size_t bits, const Bytes& msg,
                       const std::vector<size_t>& pieces = {}) {
    hash3411_force_path(path);
    std::string h = Streebog(bits, msg, pieces);
    hash3411_force_path(HASH3411_PATH_AUTO);
    return h;
}

// The wide path against the table path: every length up to two blocks and
// beyond, large random messages in random pieces, and a bit count whose low
// word carries within one call.
TEST(StreebogPaths, Avx512GivesTheTablePathsBytes) {
    if (hash3411_force_path(HASH3411_PATH_AVX512) != 0) {
        GTEST_SKIP() << "Avx512 path missing in this build or processor";
    }
    hash3411_force_path(HASH3411_PATH_AUTO);
    for (size_t bits : {256u, 512u}) {
        for (size_t len = 0; len <= 129; ++len) {
            const Bytes msg = Pattern(len);
            EXPECT_EQ(StreebogOn(HASH3411_PATH_AVX512, bits, msg),
                      StreebogOn(HASH3411_PATH_TABLE, bits, msg))
                << bits << " bits, " << len << " bytes";
        }
    }

    std::mt19937 rng(20261217);
    for (int i = 0; i < 12; ++i) {
        Bytes msg(rng() % 70000);
        for (auto& b : msg) {
            b = static_cast<uint8_t>(rng());
        }
        std::vector<size_t> pieces;
        for (size_t at = 0, n; at < msg.size(); at += n) {
            n = std::min<size_t>(rng() % 9000, msg.size() - at);
            pieces.push_back(n);
        }
        const size_t bits = i % 2 ? 512 : 256;
        EXPECT_EQ(StreebogOn(HASH3411_PATH_AVX512, bits, msg, pieces),
                  StreebogOn(HASH3411_PATH_TABLE, bits, msg))
            << bits << " bits, " << msg.size() << " bytes";
    }

    // The count starts at 2^64 - 1536 bits: the fourth of ten blocks is
    // compressed with the carried count.
    auto carried = [](int32_t path) {
        hash3411_force_path(path);
        Hash3411Context ctx;
        Hash3411_512Open(&ctx);
        std::memset(ctx.N, 0xFF, 8);
        ctx.N[0] = 0x00;
        ctx.N[1] = 0xFA;
        const Bytes msg = Pattern(640);
        Hash3411_512(&ctx, msg.data(), static_cast<int32_t>(msg.size()));
        const std::string state = ToHex(ctx.h, 64) + ToHex(ctx.N, 64) + ToHex(ctx.sigma, 64);
        uint8_t out[64];
        Hash3411_512Close(&ctx, out);
        hash3411_force_path(HASH3411_PATH_AUTO);
        return state + ToHex(out, 64);
    };
    const std::string table = carried(HASH3411_PATH_TABLE);
    EXPECT_EQ(table.substr(128, 18), "000e00000000000001") << "the count carried into word 1";
    EXPECT_EQ(carried(HASH3411_PATH_AVX512), table);
}

// ---- HMAC and KDF_TREE --------------------------------------------------------

const Bytes kKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

Bytes Hmac(const Bytes& key, const Bytes& data) {
    Bytes out(32);
    HMAC_GOSTR3411_2012_256(key.data(), data.data(), static_cast<uint32_t>(data.size()),
                            out.data());
    return out;
}

// HMAC put together from the hash routines: H(k^opad || H(k^ipad || data)).
Bytes HmacByHand(const Bytes& key, const Bytes& data) {
    Bytes ipad(64, 0x36), opad(64, 0x5C);
    for (size_t i = 0; i < 32; ++i) {
        ipad[i] ^= key[i];
        opad[i] ^= key[i];
    }
    Hash3411Context ctx;
    uint8_t inner[32];
    Bytes out(32);
    Hash3411Open(&ctx);
    Hash3411(&ctx, ipad.data(), 64);
    for (size_t at = 0; at < data.size(); at += 1000) {
        Hash3411(&ctx, data.data() + at,
                 static_cast<int32_t>(std::min<size_t>(1000, data.size() - at)));
    }
    Hash3411Close(&ctx, inner);
    Hash3411Open(&ctx);
    Hash3411(&ctx, opad.data(), 64);
    Hash3411(&ctx, inner, 32);
    Hash3411Close(&ctx, out.data());
    return out;
}

TEST_P(HmacOnPath, Rfc7836Example) {
    const Bytes data = FromHex("0126bdb87800af214341456563780100");
    EXPECT_EQ(ToHex(Hmac(kKey, data)),
              "a1aa5f7de402d7b3d323f2991c8d4534013137010a83754fd0af6d7cd4922ed9");
}

// The whole message counts, however long: a message of 65536 + 16 bytes is
// not cut to its first 16 bytes.
TEST_P(HmacOnPath, HashesEveryByteOfLongMessages) {
    for (size_t len : {0u, 1u, 31u, 32u, 64u, 65535u, 65536u, 65536u + 16u, 200000u}) {
        const Bytes data = Pattern(len);
        EXPECT_EQ(ToHex(Hmac(kKey, data)), ToHex(HmacByHand(kKey, data))) << len;
    }
    const Bytes data = Pattern(65536 + 16);
    EXPECT_NE(ToHex(Hmac(kKey, data)), ToHex(Hmac(kKey, Bytes(data.begin(), data.begin() + 16))));
}

const Bytes kLabel = FromHex("26bdb878");
const Bytes kSeed = FromHex("af21434145656378");

Bytes Kdf(uint8_t R, uint8_t n, int32_t* result = nullptr, const Bytes& label = kLabel,
          const Bytes& seed = kSeed) {
    Bytes out(32 * 256 + 32, 0xEE);
    const int32_t r = KDF_TREE_GOSTR3411_2012_256(
        kKey.data(), label.data(), static_cast<uint8_t>(label.size()), seed.data(),
        static_cast<uint8_t>(seed.size()), R, n, out.data());
    if (result)
        *result = r;
    return out;
}

TEST_P(KdfTreeOnPath, R50_1_113_2016Example) {
    int32_t result = 0;
    const Bytes out = Kdf(1, 2, &result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ToHex(out.data(), 64),
              "22b6837845c6bef65ea71672b265831086d3c76aebe6dae91cad51d83f79d16b"
              "074c9330599d7f8d712fca54392f4ddde93751206b3584c8f43f9e6dc51531f9");
    EXPECT_EQ(out[64], 0xEE);  // nothing past the two blocks
}

// Block i is HMAC over [i]_R || label || 00 || seed || [256 n]_2.
TEST_P(KdfTreeOnPath, BlocksAreHmacOfTheCounterMessage) {
    struct Case {
        uint8_t R, n;
    };
    for (const Case c : {Case{1, 1}, Case{2, 3}, Case{3, 2}, Case{4, 5}, Case{1, 255}}) {
        int32_t result = 0;
        const Bytes out = Kdf(c.R, c.n, &result);
        ASSERT_EQ(result, c.n);
        for (uint32_t i = 1; i <= c.n; i += (c.n > 8 ? 127 : 1)) {
            Bytes msg;
            for (int b = c.R - 1; b >= 0; --b)
                msg.push_back(static_cast<uint8_t>(i >> (8 * b)));
            msg.insert(msg.end(), kLabel.begin(), kLabel.end());
            msg.push_back(0x00);
            msg.insert(msg.end(), kSeed.begin(), kSeed.end());
            msg.push_back(c.n);
            msg.push_back(0x00);
            EXPECT_EQ(ToHex(out.data() + 32 * (i - 1), 32), ToHex(Hmac(kKey, msg)))
                << "R " << int(c.R) << " n " << int(c.n) << " block " << i;
        }
    }
}

TEST_P(KdfTreeOnPath, LongLabelAndSeed) {
    const Bytes label = Pattern(255), seed = Pattern(255);
    int32_t result = 0;
    const Bytes out = Kdf(4, 1, &result, label, seed);
    EXPECT_EQ(result, 1);
    Bytes msg = {0, 0, 0, 1};
    msg.insert(msg.end(), label.begin(), label.end());
    msg.push_back(0);
    msg.insert(msg.end(), seed.begin(), seed.end());
    msg.insert(msg.end(), {1, 0});
    EXPECT_EQ(ToHex(out.data(), 32), ToHex(Hmac(kKey, msg)));
}

TEST_P(KdfTreeOnPath, NothingWrittenForNoBlocksOrABadCounterWidth) {
    for (const auto& [R, n] : {std::pair<uint8_t, uint8_t>{1, 0}, {0, 2}, {5, 2}, {255, 1}}) {
        int32_t result = -1;
        const Bytes out = Kdf(R, n, &result);
        EXPECT_EQ(result, 0) << int(R) << " " << int(n);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

// ---- GOST R 34.11-94 ----------------------------------------------------------

std::vector<uint32_t> Table(const Bytes& sbox128) {
    std::vector<uint32_t> t(GOST_ROUND_TABLE_WORDS);
    MAKEUZ4K(t.data(), sbox128.data());
    return t;
}

std::vector<uint32_t> PublishedTable(const char* name) {
    return Table(gost_test::Unpacked(gost_test::PublishedSboxNamed(name)));
}

std::string Gost94(const std::vector<uint32_t>& table, const Bytes& msg,
                   const std::vector<size_t>& pieces = {}) {
    Hash32Context ctx;
    Hash32Open(&ctx, table.data());
    size_t at = 0;
    for (size_t n : pieces) {
        Hash32(&ctx, msg.data() + at, static_cast<uint32_t>(n));
        at += n;
    }
    Hash32(&ctx, msg.data() + at, static_cast<uint32_t>(msg.size() - at));
    uint8_t out[32];
    Hash32Close(&ctx, out);
    return ToHex(out, 32);
}

const Bytes kRfc5831Msg1 = Ascii("This is message, length=32 bytes");
const Bytes kRfc5831Msg2 = Ascii("Suppose the original message has length = 50 bytes");

// RFC 5831 section 7 with the test parameter set, bytes in output order.
TEST(Gost94, Rfc5831Examples) {
    const auto table = Table(Bytes(domuz_v, domuz_v + 128));
    EXPECT_EQ(Gost94(table, Ascii("")),
              "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d");
    EXPECT_EQ(Gost94(table, kRfc5831Msg1),
              "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa");
    EXPECT_EQ(Gost94(table, kRfc5831Msg2),
              "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208");
    EXPECT_EQ(Gost94(PublishedTable("GostR3411-94-TestParamSet"), kRfc5831Msg2),
              "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208");
}

// The CryptoPro parameter set of RFC 4357 (values as rhash and OpenSSL print
// them).
TEST(Gost94, CryptoProParamSet) {
    const auto table = PublishedTable("GostR3411-94-CryptoProParamSet");
    struct Case {
        const char* msg;
        const char* hash;
    };
    const Case cases[] = {
        {"", "981e5f3ca30c841487830f84fb433e13ac1101569b9c13584ac483234cd656c0"},
        {"a", "e74c52dd282183bf37af0079c9f78055715a103f17e3133ceff1aacf2f403011"},
        {"abc", "b285056dbf18d7392d7677369524dd14747459ed8143997e163b2986f92fd42c"},
        {"message digest", "bc6041dd2aa401ebfa6e9886734174febdb4729aa972d60f549ac39b29721ba0"},
        {"The quick brown fox jumps over the lazy dog",
         "9004294a361a508c586fe53d1f1b02746765e71b765472786e4770d565830a76"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gost94(table, Ascii(c.msg)), c.hash) << '"' << c.msg << '"';
    }
}

// Digests under the hash tool's own S-box, computed by the independent
// reference gost94_reference.py (which recomputes every line of this table).
// The hash lists the tool has stored depend on them: never change a value.
const struct {
    const char* msg;
    const char* hash;
} kHashToolSboxDigests[] = {
    {"", "b601bf35fa176be4b17fb636d60ed885cdc7be63bfad1af117c2c5ee05d6c64e"},
    {"a", "9f6176051dcfe7a71d07beca282f8d84ac98b3e303484bdb72edfe1f1c3b300b"},
    {"abc", "bd8fff944dae84b1f087ef390ae4caa444d4328f999c03a28d324ae0739e657f"},
    {"message digest", "5d4d29ecf9c420cb2044fe69c83126824d429593b2f2e9889cdf17f5a24b7853"},
    {"This is message, length=32 bytes",
     "55f882ba29e9c2cd32248cd860add005fef061d356678b01a546adf75a4e6156"},
    {"Suppose the original message has length = 50 bytes",
     "3175f85ff46006ba5201b8541aabdf5187437a7f0897b6a5d41e3f797204f994"},
    {"0123456789012345678901234567890123456789012345678901234567890123456789",
     "8c325075d6e2ed28384349fcc54bb25e2201725d5c8393dff934dc045ed6a591"},
};

TEST(Gost94, HashToolSbox) {
    const auto table = Table(Bytes(f2009uz_v, f2009uz_v + 128));
    for (const auto& c : kHashToolSboxDigests) {
        EXPECT_EQ(Gost94(table, Ascii(c.msg)), c.hash) << '"' << c.msg << '"';
    }
}

TEST(Gost94, AnySplitGivesTheSameHash) {
    const auto table = Table(Bytes(domuz_v, domuz_v + 128));
    EXPECT_EQ(Gost94(table, kRfc5831Msg2, {7, 20, 23}),
              "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208");
    const Bytes msg = Pattern(200);
    const std::string whole = Gost94(table, msg);
    for (const auto& split : std::vector<std::vector<size_t>>{
             {31, 1}, {32}, {33, 31, 32}, {1, 1, 1, 100}, {0, 64, 0, 65}}) {
        EXPECT_EQ(Gost94(table, msg, split), whole) << split[0];
    }
}

TEST(Gost94, CloseLeavesTheContextOpen) {
    const auto table = Table(Bytes(domuz_v, domuz_v + 128));
    Hash32Context ctx;
    Hash32Open(&ctx, table.data());
    Hash32(&ctx, kRfc5831Msg2.data(), 10);
    uint8_t first[32], second[32], longer[32];
    Hash32Close(&ctx, first);
    Hash32Close(&ctx, second);
    EXPECT_EQ(ToHex(first, 32), ToHex(second, 32));
    EXPECT_EQ(ToHex(first, 32),
              Gost94(table, Bytes(kRfc5831Msg2.begin(), kRfc5831Msg2.begin() + 10)));
    Hash32(&ctx, kRfc5831Msg2.data() + 10, 40);
    Hash32Close(&ctx, longer);
    EXPECT_EQ(ToHex(longer, 32),
              "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208");
}

// The length block is the bit length modulo 2^32: after 2^29 bytes it wraps
// to 0. Two contexts with the same blocks behind them, one of which has seen
// 2^29 bytes more, close to the same value.
TEST(Gost94, LengthIsTakenModulo2To32Bits) {
    const auto table = Table(Bytes(domuz_v, domuz_v + 128));
    Hash32Context ctx;
    Hash32Open(&ctx, table.data());
    Hash32(&ctx, kRfc5831Msg2.data(), 50);
    Hash32Context wrapped = ctx;
    wrapped.total += uint32_t{1} << 29;
    uint8_t a[32], b[32];
    Hash32Close(&ctx, a);
    Hash32Close(&wrapped, b);
    EXPECT_EQ(ToHex(b, 32), ToHex(a, 32));
    // One byte less is a different length.
    wrapped.total -= 1;
    Hash32Close(&wrapped, b);
    EXPECT_NE(ToHex(b, 32), ToHex(a, 32));
}

// ---- CRC-32 -------------------------------------------------------------------

TEST(Fcs32, CheckValue) {
    EXPECT_EQ(FCS32("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(~FCS32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(FCS32("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(FCS32("123", -1), 0xFFFFFFFFu);
}

TEST(Fcs32, ChainedPiecesEqualTheWhole) {
    const Bytes data = Pattern(100);
    const uint32_t whole = FCS32(data.data(), 100);
    for (uint32_t cut : {0u, 1u, 3u, 7u, 8u, 9u, 50u, 99u, 100u}) {
        const uint32_t first = FCS32(data.data(), static_cast<int32_t>(cut));
        EXPECT_EQ(FCS32cont(data.data() + cut, 100 - cut, first), whole) << cut;
    }
}

// A record followed by the little-endian complement of its FCS32 leaves the
// register at the residue.
TEST(Fcs32, Residue) {
    EXPECT_EQ(kFcs32Residue, 0xDEBB20E3u);
    for (size_t len : {0u, 1u, 4u, 7u, 8u, 9u, 28u, 3076u}) {
        Bytes rec = Pattern(len);
        const uint32_t stored = ~FCS32(rec.data(), static_cast<int32_t>(len));
        for (int i = 0; i < 4; ++i)
            rec.push_back(static_cast<uint8_t>(stored >> (8 * i)));
        EXPECT_EQ(FCS32(rec.data(), static_cast<int32_t>(rec.size())), kFcs32Residue) << len;
    }
}

// ---- Empty input ----------------------------------------------------------------

// No data may come as a null pointer with length 0.
TEST(EmptyInput, NullDataWithZeroLength) {
    uint8_t a[32], b[32];
    Hash3411Context c3411;
    Hash3411Open(&c3411);
    Hash3411(&c3411, nullptr, 0);
    Hash3411Close(&c3411, a);
    EXPECT_EQ(ToHex(a, 32), Streebog(256, Bytes()));

    const auto table = Table(Bytes(domuz_v, domuz_v + 128));
    Hash32Context c32;
    Hash32Open(&c32, table.data());
    Hash32(&c32, nullptr, 0);
    Hash32Close(&c32, a);
    EXPECT_EQ(ToHex(a, 32), Gost94(table, Bytes()));

    HMAC_GOSTR3411_2012_256(kKey.data(), nullptr, 0, a);
    HMAC_GOSTR3411_2012_256(kKey.data(), "", 0, b);
    EXPECT_EQ(ToHex(a, 32), ToHex(b, 32));

    EXPECT_EQ(FCS32(nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(FCS32cont(nullptr, 0, 0x12345678), 0x12345678u);
}

}  // namespace
