// Known answers of the published standards for the Magma core and modes:
// GOST R 34.12-2015 / RFC 8891 (block, round function, key schedule),
// GOST R 34.13-2015 (ECB, CTR, OFB, CFB, MAC) and R 1323565.1.017-2018
// (CTR-ACPKM), mapped to the library's byte order where the function uses it.
#include <gtest/gtest.h>
#include <algorithm>

#include "gost/magma_common.h"
#include "gost/magma_core.h"
#include "gost/msk_drv.h"
#include "gost_test_util.h"

namespace {

using gost_test::BlocksToLe;
using gost_test::Bytes;
using gost_test::FromHex;
using gost_test::KeyToLe;
using gost_test::ToHex;

// GOST R 34.12-2015 / 34.13-2015 example key and four-block plaintext.
const Bytes kKey = FromHex("ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
const Bytes kPlain = FromHex("92def06b3c130a59 db54c704f8189d20 4a98fb2e67a8024c 8912409b17b57e41");

uint32_t Ror11(uint32_t v) {
    return v >> 11 | v << 21;
}

TEST(MagmaKat, BlockExampleWithBothParamZTables) {
    const Bytes key = KeyToLe(kKey);
    const Bytes plain = BlocksToLe(FromHex("fedcba9876543210"));
    const Bytes cipher = BlocksToLe(FromHex("4ee901e5c2d8ca3d"));
    for (const uint32_t* table : {magma_get_UZ(), MAGMA_sbox_4k}) {
        uint8_t out[8];
        gostcrypt(table, key.data(), plain.data(), out);
        EXPECT_EQ(ToHex(out, 8), ToHex(cipher));
        gostdecrypt(table, key.data(), out, out);
        EXPECT_EQ(ToHex(out, 8), ToHex(plain));
    }
}

TEST(MagmaKat, KeyScheduleTakesRoundKeysFromTheKeyWords) {
    uint32_t k[8];
    magma_key_le(k, KeyToLe(kKey).data());
    const uint32_t expected[8] = {0xffeeddcc, 0xbbaa9988, 0x77665544, 0x33221100,
                                  0xf0f1f2f3, 0xf4f5f6f7, 0xf8f9fafb, 0xfcfdfeff};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(k[i], expected[i]) << i;
    magma_key_be(k, kKey.data());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(k[i], expected[i]) << i;
}

// RFC 8891 4.1 (substitution t) and 4.2 (round function g): the round table
// folds t and the 11-bit rotation, so f(x) = ROL11(t(x)) and g[k](a) = f(a + k).
TEST(MagmaKat, RoundTableFoldsSubstitutionAndRotation) {
    const uint32_t t_chain[] = {0xfdb97531, 0x2a196f34, 0xebd9f03a, 0xb039bb3d, 0x68695433};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Ror11(magma_f(MAGMA_sbox_4k, t_chain[i])), t_chain[i + 1]) << i;
    }
    struct {
        uint32_t k, a, g;
    } const g_cases[] = {{0x87654321, 0xfedcba98, 0xfdcbc20c},
                         {0xfdcbc20c, 0x87654321, 0x7e791a4b},
                         {0x7e791a4b, 0xfdcbc20c, 0xc76549ec},
                         {0xc76549ec, 0x7e791a4b, 0x9791c849}};
    for (const auto& c : g_cases) {
        EXPECT_EQ(magma_f(MAGMA_sbox_4k, c.a + c.k), c.g);
    }
}

TEST(MagmaKat, EcbExampleThroughKeyWrapSteps) {
    const Bytes key = KeyToLe(kKey);
    const Bytes cipher =
        FromHex("2b073f0494f372a0 de70e715d3556e48 11d8d9e9eacfbc1e 7c68260996c67efb");
    Bytes buf = BlocksToLe(kPlain);
    EncipherKeyOnly(magma_get_UZ(), key.data(), buf.data());
    EXPECT_EQ(ToHex(buf), ToHex(BlocksToLe(cipher)));
    DecipherKeyOnly(magma_get_UZ(), key.data(), buf.data());
    EXPECT_EQ(ToHex(buf), ToHex(BlocksToLe(kPlain)));
}

const Bytes kCtrCipher =
    FromHex("4e98110c97b7b93c 3e250d93d6e85d69 136d868807b2dbef 568eb680ab52a12d");

#if !ZORV_GOST_CLIENT
TEST(MagmaKat, CtrExampleInStandardOrder) {
    Bytes buf = kPlain;
    magma_ctr_msb(0x12345678, KeyToLe(kKey).data(), buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(ToHex(buf), ToHex(kCtrCipher));
}
#endif

TEST(MagmaKat, CtrExampleInLibraryOrder) {
    Bytes buf = BlocksToLe(kPlain);
    magma_ctr(0x12345678, 0, KeyToLe(kKey).data(), buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(ToHex(buf), ToHex(BlocksToLe(kCtrCipher)));
}

// The OFB and CFB examples use a two-block register (m = 2n): blocks 1 and 3
// form one single-register chain from the first IV half, blocks 2 and 4 one
// from the second.
const Bytes kIv1 = FromHex("1234567890abcdef");
const Bytes kIv2 = FromHex("234567890abcdef1");

Bytes Chain(const Bytes& four_blocks, int first) {
    Bytes out(16);
    std::copy_n(four_blocks.begin() + 8 * first, 8, out.begin());
    std::copy_n(four_blocks.begin() + 8 * (first + 2), 8, out.begin() + 8);
    return out;
}

TEST(MagmaKat, OfbExample) {
    const Bytes cipher =
        FromHex("db37e0e266903c83 0d46644c1f9a089c a0f83062430e327e c824efb8bd4fdb05");
    const Bytes key = KeyToLe(kKey);
    for (int chain = 0; chain < 2; ++chain) {
        const Bytes iv = BlocksToLe(chain == 0 ? kIv1 : kIv2);
        Bytes buf = BlocksToLe(Chain(kPlain, chain));
        magma_ofb(key.data(), buf.data(), 16, iv.data());
        EXPECT_EQ(ToHex(buf), ToHex(BlocksToLe(Chain(cipher, chain))));

        buf = BlocksToLe(Chain(kPlain, chain));
        const uint64_t ivv = gost_test::Load64Le(iv.data());
        EncipherData8SAMAGMAOFB(key.data(), buf.data(), 2, static_cast<uint32_t>(ivv),
                                static_cast<uint32_t>(ivv >> 32));
        EXPECT_EQ(ToHex(buf), ToHex(BlocksToLe(Chain(cipher, chain))));
    }
}

TEST(MagmaKat, CfbExample) {
    const Bytes cipher =
        FromHex("db37e0e266903c83 0d46644c1f9a089c 24bdd2035315d38b bcc0321421075505");
    const Bytes key = KeyToLe(kKey);
    for (int chain = 0; chain < 2; ++chain) {
        const Bytes expected = BlocksToLe(Chain(cipher, chain));
        Bytes buf = BlocksToLe(chain == 0 ? kIv1 : kIv2);
        const Bytes data = BlocksToLe(Chain(kPlain, chain));
        buf.insert(buf.end(), data.begin(), data.end());

        const uint64_t last = EncipherData8(magma_get_UZ(), key.data(), buf.data(), 8 + 16);
        EXPECT_EQ(ToHex(buf.data() + 8, 16), ToHex(expected));
        EXPECT_EQ(last, gost_test::Load64Le(expected.data() + 8));

        EXPECT_EQ(DecipherData8(magma_get_UZ(), key.data(), buf.data(), 16), last);
        EXPECT_EQ(ToHex(buf.data() + 8, 16), ToHex(data));
    }
}

const Bytes kMac = FromHex("154e72102030c5bb");

TEST(MagmaKat, MacExampleInLibraryOrder) {
    const Bytes data = BlocksToLe(kPlain);
    uint8_t out[8];
    EXPECT_EQ(magma_cmac(KeyToLe(kKey).data(), data.data(), 32, out), 0x154e72102030c5bbu);
    EXPECT_EQ(ToHex(out, 8), ToHex(BlocksToLe(kMac)));
    EXPECT_EQ(ImPrefixMAGMA64(KeyToLe(kKey).data(), data.data(), 32), 0x154e72102030c5bbu);
}

#if !ZORV_GOST_CLIENT
TEST(MagmaKat, MacExampleInStandardOrder) {
    uint8_t out[8];
    EXPECT_EQ(magma_cmac_msb(kKey.data(), kPlain.data(), 32, out),
              gost_test::Load64Le(kMac.data()));
    EXPECT_EQ(ToHex(out, 8), ToHex(kMac));

    magma_cmac_msb_keylsb(KeyToLe(kKey).data(), kPlain.data(), 32, out);
    EXPECT_EQ(ToHex(out, 8), ToHex(kMac));
}

// R 1323565.1.017-2018, A.1: CTR-ACPKM over Magma with a 16-byte section.
TEST(MagmaKat, CtrAcpkmExampleWithShortSections) {
    const Bytes key = FromHex("8899aabbccddeeff0011223344556677fedcba98765432100123456789abcdef");
    const Bytes plain = FromHex(
        "1122334455667700ffeeddccbbaa9988 00112233445566778899aabbcceeff0a"
        "112233445566778899aabbcceeff0a00 2233445566778899");
    const Bytes cipher = FromHex(
        "2ab81deeeb1e4cab68e104c4bd6b94ea c72c67af6c2e5b6b0eafb61770f1b32e"
        "a1ae71149eed1382abd467180672ec6f 84a2f15b3fca72c1");
    Bytes buf = plain;
    // The IV argument carries the example's 32-bit IV 12345678 byte-reversed.
    magma_ctracpkm_msb_tss(0x78563412, key.data(), buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(ToHex(buf), ToHex(cipher));
    magma_ctracpkm_msb_tss(0x78563412, key.data(), buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(ToHex(buf), ToHex(plain));
}
#endif

}  // namespace
