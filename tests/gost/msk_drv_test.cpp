// GOST 28147-89 functions over any round table (CFB, MAC, key wrap), the
// param-Z MAC, key-wrap and OFB wrappers, and the masked-key twins.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gost/magma_common.h"
#include "gost/msk_drv.h"
#include "gost_test_util.h"

namespace {

using gost_test::Bytes;
using gost_test::Encrypt;
using gost_test::FromHex;
using gost_test::Load64Le;
using gost_test::RandomBytes;
using gost_test::ToHex;

const Bytes kDriverKey =
    FromHex("ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
// 32 bytes, four whole blocks. The tests pass a shorter length to get a partial last block, so no
// length over this buffer may exceed 32.
const Bytes kData = FromHex("92def06b3c130a59db54c704f8189d204a98fb2e67a8024c8912409b17b57e41");

const uint32_t* ParamZ() {
    return magma_get_UZ();
}

// Owns a round table built at run time from a named S-box set: the set is unpacked, then expanded
// by MAKEUZ4K. The functions under test receive a bare pointer into it, so the object must outlive
// every call that uses the table.
struct Rounds {
    std::vector<uint32_t> table;
    explicit Rounds(const char* name) : table(GOST_ROUND_TABLE_WORDS) {
        const Bytes u = gost_test::Unpacked(gost_test::PublishedSboxNamed(name));
        MAKEUZ4K(table.data(), u.data());
    }
};

// Values computed with the GOST provider of OpenSSL (gost-mac-12 and gost-mac,
// size 8) for the R 34.12-2015 example key and plaintext: the MAC bytes are the
// MAC value stored little-endian.
TEST(Mac28147, KnownAnswersOfParamZAndCryptoProA) {
    const Rounds crypto_pro_a("Gost28147-89-CryptoPro-A-ParamSet");
    struct Case {
        const uint32_t* table;
        uint32_t len;
        uint64_t mac;
    } const cases[] = {
        {ParamZ(), 32, 0x2f3de729654ec417},
        {ParamZ(), 13, 0x2d4b09a3cd1c6b1a},
        {crypto_pro_a.table.data(), 32, 0xbaabef4d969cac99},
        {crypto_pro_a.table.data(), 13, 0xbc776952b5f65990},
    };
    for (const Case& c : cases) {
        // ImPrefix returns the low half of the MAC and leaves all of it in impref, from which
        // ImPrefixStoreHI takes the high half. In the first case these are 0x654ec417 and
        // 0x2f3de729. Both must be read before another call overwrites impref.
        EXPECT_EQ(ImPrefix(c.table, kDriverKey.data(), kData.data(), c.len),
                  static_cast<uint32_t>(c.mac));
        EXPECT_EQ(impref, c.mac);
        EXPECT_EQ(ImPrefixStoreHI(), static_cast<uint32_t>(c.mac >> 32));
        EXPECT_EQ(ImPrefix64(c.table, kDriverKey.data(), kData.data(), c.len), c.mac);
    }
}

TEST(Mac28147, EmptyInputGivesZeroAndPartialBlockIsZeroPadded) {
    // A nonzero start value shows that the empty call really writes zero to impref, instead of
    // leaving the old contents.
    impref = 0x1234;
    EXPECT_EQ(ImPrefix(ParamZ(), kDriverKey.data(), kData.data(), 0), 0u);
    EXPECT_EQ(impref, 0u);

    Bytes padded(kData.begin(), kData.begin() + 5);
    padded.resize(8, 0);
    // Five bytes must give the same MAC as those five followed by three zero bytes. The length
    // itself does not enter the MAC, so the two inputs cannot be told apart by it.
    EXPECT_EQ(ImPrefix64(ParamZ(), kDriverKey.data(), kData.data(), 5),
              ImPrefix64(ParamZ(), kDriverKey.data(), padded.data(), 8));
    // A single block is one MAC step: no extra zero block follows it.
    Bytes two_blocks(padded);
    two_blocks.resize(16, 0);
    EXPECT_NE(ImPrefix64(ParamZ(), kDriverKey.data(), padded.data(), 8),
              ImPrefix64(ParamZ(), kDriverKey.data(), two_blocks.data(), 16));
}

TEST(Mac28147, KeyFormIsImPrefixOverThirtyTwoBytes) {
    EXPECT_EQ(ImPrefixKey(ParamZ(), kDriverKey.data(), kData.data()),
              ImPrefix(ParamZ(), kDriverKey.data(), kData.data(), 32));
    // The same table, key and 32 bytes as the first known answer, so impref must hold that value
    // whichever of the two calls above ran last.
    EXPECT_EQ(impref, 0x2f3de729654ec417u);
}

TEST(Cfb28147, LengthsCountTheIvOnEncryptionOnly) {
    // The buffer is the 8-byte IV followed by two data blocks. Encryption lengths include the IV,
    // decryption lengths do not, so one data byte is len 9 for EncipherData8 and len 1 for
    // DecipherData8.
    Bytes buf = RandomBytes(8 + 16, 1);
    const Bytes orig = buf;
    // len 8: the IV alone, nothing changes, the IV comes back.
    EXPECT_EQ(EncipherData8(ParamZ(), kDriverKey.data(), buf.data(), 8), Load64Le(orig.data()));
    EXPECT_EQ(buf, orig);
    // len 0 (below the minimum) also processes nothing.
    EXPECT_EQ(EncipherData8(ParamZ(), kDriverKey.data(), buf.data(), 0), Load64Le(orig.data()));
    EXPECT_EQ(buf, orig);

    // len 9: one data byte encrypts one whole block; bytes after it stay.
    const uint64_t c = EncipherData8(ParamZ(), kDriverKey.data(), buf.data(), 9);
    // The first CFB step worked out by hand: plaintext block XOR the encrypted IV. It reads from
    // orig, since buf already holds ciphertext.
    const uint64_t expected =
        Load64Le(orig.data() + 8) ^ Encrypt(ParamZ(), kDriverKey.data(), Load64Le(orig.data()));
    EXPECT_EQ(c, expected);
    EXPECT_EQ(Load64Le(buf.data() + 8), expected);
    // Offset 16 is the second data block, which lies beyond the single block that len 9 reaches.
    EXPECT_EQ(ToHex(buf.data() + 16, 8), ToHex(orig.data() + 16, 8));

    // DecipherData8 with len 1 decrypts that whole block and returns it.
    EXPECT_EQ(DecipherData8(ParamZ(), kDriverKey.data(), buf.data(), 1), expected);
    // Only one byte was counted, yet the whole block is restored, matching the whole block that
    // encryption changed.
    EXPECT_EQ(buf, orig);
    // len 0 decrypts nothing and returns the IV.
    EXPECT_EQ(DecipherData8(ParamZ(), kDriverKey.data(), buf.data(), 0), Load64Le(orig.data()));
    EXPECT_EQ(buf, orig);
}

TEST(Cfb28147, RoundTripAndWordIvFormsAgree) {
    // A table other than param Z shows that the functions use the table they are given.
    const Rounds test_set("GostR3411-94-TestParamSet");
    for (uint32_t m : {1u, 7u, 8u, 9u, 40u, 77u}) {
        // Rounds up to whole blocks: 7 and 8 bytes give 1, 9 give 2, 77 give 10. The buffer is
        // sized from this count and not from m, because the last block is processed in full.
        const uint32_t nblocks = (m + 7) / 8;
        Bytes buf = RandomBytes(8 + 8 * nblocks, m);
        const Bytes orig = buf;
        EncipherData8(test_set.table.data(), kDriverKey.data(), buf.data(), 8 + m);
        Bytes sa(orig.begin() + 8, orig.end());
        const uint64_t iv = Load64Le(orig.data());
        // This form takes the data without its IV, a block count in place of a byte length, and
        // the IV as two words, low half first.
        EncipherData8SA(test_set.table.data(), kDriverKey.data(), sa.data(), nblocks,
                        static_cast<uint32_t>(iv), static_cast<uint32_t>(iv >> 32));
        EXPECT_EQ(ToHex(sa), ToHex(buf.data() + 8, sa.size())) << m;
        DecipherData8SA(test_set.table.data(), kDriverKey.data(), sa.data(), nblocks,
                        static_cast<uint32_t>(iv), static_cast<uint32_t>(iv >> 32));
        EXPECT_EQ(ToHex(sa), ToHex(orig.data() + 8, sa.size())) << m;
        // Decryption takes m where encryption took 8 + m. Passing 8 + m here would process one
        // block more than the buffer holds.
        DecipherData8(test_set.table.data(), kDriverKey.data(), buf.data(), m);
        EXPECT_EQ(buf, orig) << m;
    }
}

TEST(KeyWrap28147, UnwrapRestoresTheKeyAndGivesTheSameMac) {
    Bytes key = RandomBytes(32, 2);
    const Bytes orig = key;
    const uint32_t mac = EncipherKey(ParamZ(), kDriverKey.data(), key.data());
    // The MAC is taken over the key before it is encrypted. DecipherKey can therefore return the
    // same value only once it has recovered the key.
    EXPECT_EQ(mac, ImPrefix(ParamZ(), kDriverKey.data(), orig.data(), 32));
    EXPECT_NE(key, orig);
    Bytes ecb = orig;
    EncipherKeyOnly(ParamZ(), kDriverKey.data(), ecb.data());
    // EncipherKeyOnly performs the same encryption without the MAC, so the wrapped bytes must
    // match.
    EXPECT_EQ(key, ecb);
    EXPECT_EQ(DecipherKey(ParamZ(), kDriverKey.data(), key.data()), mac);
    EXPECT_EQ(key, orig);
}

TEST(MagmaWrappers, MacReturnsTheHighHalfAndKeepsTheLowOne) {
    // magma_cmac also writes its tag through the last argument. The temporary vector lives until
    // the end of the full expression, which is long enough for the call. 27 bytes are three blocks
    // and a partial one.
    const uint64_t mac =
        magma_cmac(kDriverKey.data(), kData.data(), 27, std::vector<uint8_t>(8).data());
    // The Magma wrapper returns the high half and ImPrefixMAGMAStoreLO the low one, the reverse of
    // ImPrefix and ImPrefixStoreHI.
    EXPECT_EQ(ImPrefixMAGMA(kDriverKey.data(), kData.data(), 27), static_cast<uint32_t>(mac >> 32));
    EXPECT_EQ(ImPrefixMAGMAStoreLO(), static_cast<uint32_t>(mac));
    EXPECT_EQ(impref, mac);
}

TEST(MagmaWrappers, KeyWrapRoundTrip) {
    Bytes key = RandomBytes(32, 3);
    const Bytes orig = key;
    const uint64_t mac = ImPrefixMAGMA64(kDriverKey.data(), orig.data(), 32);
    EXPECT_EQ(EncipherKeyMAGMA(kDriverKey.data(), key.data()), static_cast<uint32_t>(mac >> 32));
    Bytes ecb = orig;
    EncipherKeyOnly(ParamZ(), kDriverKey.data(), ecb.data());
    EXPECT_EQ(key, ecb);
    // Wrapping has already left the right value in impref. Clearing it proves that the low half
    // read below comes from the unwrap.
    impref = 0;
    EXPECT_EQ(DecipherKeyMAGMA(kDriverKey.data(), key.data()), static_cast<uint32_t>(mac >> 32));
    EXPECT_EQ(ImPrefixMAGMAStoreLO(), static_cast<uint32_t>(mac));
    EXPECT_EQ(key, orig);
}

// The whole-MAC forms give the same values as the module-wide cell but never
// touch it, so callers on different paths need no shared lock.
TEST(MagmaWrappers, WholeMacFormsLeaveTheSharedCellAlone) {
    Bytes key = RandomBytes(32, 4);
    const Bytes orig = key;
    const uint64_t expected = ImPrefixMAGMA64(kDriverKey.data(), orig.data(), 32);
    // First ties the whole-MAC value to the two halves obtained through the shared cell, before
    // the cell is filled with a marker.
    ASSERT_EQ(ImPrefixMAGMA(kDriverKey.data(), orig.data(), 32),
              static_cast<uint32_t>(expected >> 32));
    ASSERT_EQ(ImPrefixMAGMAStoreLO(), static_cast<uint32_t>(expected));

    // An arbitrary marker: it must survive the three calls below. The wrap has to come before the
    // unwrap, which restores key in place.
    impref = 0x0123456789abcdef;
    EXPECT_EQ(ImPrefixMAGMA64(kDriverKey.data(), orig.data(), 32), expected);
    EXPECT_EQ(EncipherKeyMAGMA64(kDriverKey.data(), key.data()), expected);
    EXPECT_EQ(DecipherKeyMAGMA64(kDriverKey.data(), key.data()), expected);
    EXPECT_EQ(key, orig);
    EXPECT_EQ(impref, 0x0123456789abcdefu);

    // Called for its effect on impref only; the full MAC is read from there before the marker is
    // put back.
    ImPrefix(ParamZ(), kDriverKey.data(), orig.data(), 32);
    const uint64_t mac28147 = impref;
    impref = 0x0123456789abcdef;
    EXPECT_EQ(ImPrefix64(ParamZ(), kDriverKey.data(), orig.data(), 32), mac28147);
    EXPECT_EQ(impref, 0x0123456789abcdefu);
}

// Two paths computing MACs at the same time, as the kernel core's packet and
// control paths do: with the whole-MAC forms each always gets its own value.
TEST(MagmaWrappers, WholeMacFormsAreSafeFromConcurrentCallers) {
    const Bytes key_a = RandomBytes(32, 5), key_b = RandomBytes(32, 6);
    const Bytes data = RandomBytes(100, 7);
    // The expected values are computed before either thread starts, so they cannot be disturbed by
    // the concurrent calls.
    const uint64_t mac_a = ImPrefixMAGMA64(key_a.data(), data.data(), 100);
    const uint64_t mac_b = ImPrefixMAGMA64(key_b.data(), data.data(), 100);
    std::atomic<int> wrong{0};
    auto run = [&](const Bytes& key, uint64_t expected) {
        for (int i = 0; i < 2000; ++i) {
            // A mismatch is only counted here and asserted after the joins. The counter is atomic
            // because both threads may raise it.
            if (ImPrefixMAGMA64(key.data(), data.data(), 100) != expected)
                ++wrong;
        }
    };
    // std::thread copies its arguments unless they are wrapped, so std::cref passes the keys by
    // reference. The keys, the data and the counter are locals, and the joins keep them alive for
    // as long as the threads run.
    std::thread a(run, std::cref(key_a), mac_a), b(run, std::cref(key_b), mac_b);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The OFB wrappers work on whole words: they change the bytes up to the next
// multiple of 8, unlike magma_ofb itself, which changes exactly len bytes.
TEST(MagmaWrappers, OfbWrappersRoundTheLengthUpToWholeWords) {
    const Bytes iv = RandomBytes(8, 8);
    Bytes buf = iv;
    const Bytes data = RandomBytes(24, 9);
    buf.insert(buf.end(), data.begin(), data.end());
    const Bytes orig = buf;

    // 13 data bytes: data bytes 0..15 change, 16.. stay.
    const uint64_t last = EncipherData8MAGMAOFB(kDriverKey.data(), buf.data(), 8 + 13);
    Bytes expected = data;
    // The expected result takes 16 bytes, 13 rounded up to whole words. The third block of
    // expected stays plain, so one comparison of 24 bytes below covers both the changed and the
    // untouched part.
    const uint64_t ks_last = magma_ofb(kDriverKey.data(), expected.data(), 16, iv.data());
    EXPECT_EQ(last, ks_last);
    EXPECT_EQ(ToHex(buf.data(), 8), ToHex(iv));
    EXPECT_EQ(ToHex(buf.data() + 8, 24), ToHex(expected));
    // Data bytes 13 to 15 lie past the requested length but inside the last word, so they must
    // have changed.
    EXPECT_NE(ToHex(buf.data() + 8 + 13, 3), ToHex(orig.data() + 8 + 13, 3));
    EXPECT_EQ(ToHex(buf.data() + 24, 8), ToHex(orig.data() + 24, 8));
    // The same call decrypts.
    EncipherData8MAGMAOFB(kDriverKey.data(), buf.data(), 8 + 13);
    EXPECT_EQ(buf, orig);

    // magma_ofb with 13 bytes changes exactly those 13.
    Bytes exact = data;
    magma_ofb(kDriverKey.data(), exact.data(), 13, iv.data());
    // The first 13 bytes agree with the wrapper's output; the next line shows that the remaining
    // 11 are left as they were.
    EXPECT_EQ(ToHex(exact.data(), 13), ToHex(expected.data(), 13));
    EXPECT_EQ(ToHex(exact.data() + 13, 11), ToHex(data.data() + 13, 11));

    // The word-IV forms: 5 bytes change a whole word; nblocks words.
    const uint64_t ivv = Load64Le(iv.data());
    Bytes w = data;
    // One block of OFB: the return value is the keystream block, which here is simply the
    // encrypted IV. This form counts data bytes only, so 5 is valid, while EncipherData8MAGMAOFB
    // counts the IV and treats 5 as too short.
    EXPECT_EQ(EncipherData8MAGMAOFB2(kDriverKey.data(), w.data(), 5, static_cast<uint32_t>(ivv),
                                     static_cast<uint32_t>(ivv >> 32)),
              Encrypt(ParamZ(), kDriverKey.data(), ivv));
    EXPECT_EQ(ToHex(w.data(), 8), ToHex(expected.data(), 8));
    EXPECT_EQ(ToHex(w.data() + 8, 16), ToHex(data.data() + 8, 16));
    w = data;
    EXPECT_EQ(EncipherData8SAMAGMAOFB(kDriverKey.data(), w.data(), 2, static_cast<uint32_t>(ivv),
                                      static_cast<uint32_t>(ivv >> 32)),
              ks_last);
    EXPECT_EQ(ToHex(w.data(), 16), ToHex(expected.data(), 16));

    // Below the minimum length nothing is processed and the IV comes back.
    buf = orig;
    EXPECT_EQ(EncipherData8MAGMAOFB(kDriverKey.data(), buf.data(), 5), ivv);
    EXPECT_EQ(buf, orig);
}

TEST(MaskedKeys, MatchTheUnmaskedFunctions) {
    const Bytes real = RandomBytes(32, 10);
    const Bytes mask = RandomBytes(32, 11);
    Bytes masked = real;
    // Masks the copy in place, so masked is real XOR mask. The Osw functions receive both parts,
    // and their twins receive the real key.
    OswXorMaskToKey(masked.data(), mask.data());
    OswCipherInit();
    const uint32_t* t = ParamZ();

    const Bytes plain = RandomBytes(8 + 24, 12);
    Bytes a = plain, b = plain;
    // 8 + 20 counts the IV and 20 data bytes, which round up to three blocks, the whole buffer.
    // Comparing a with b therefore checks the rounded tail as well.
    EXPECT_EQ(OswEncipherData8(t, masked.data(), mask.data(), a.data(), 8 + 20),
              EncipherData8(t, real.data(), b.data(), 8 + 20));
    EXPECT_EQ(a, b);
    EXPECT_EQ(OswDecipherData8(t, masked.data(), mask.data(), a.data(), 20),
              DecipherData8(t, real.data(), b.data(), 20));
    EXPECT_EQ(a, plain);

    // Combines key and mask into oswmmxkey. The two SA calls below take no key argument and work
    // from this stored key, so the load must come first.
    OswLoadMasterKeyIntoMMX(masked.data(), mask.data());
    EXPECT_EQ(Bytes(oswmmxkey, oswmmxkey + 32), real);
    a = plain;
    b = plain;
    // Four blocks cover all 32 bytes, including the first 8, which served as the IV above. Here
    // the IV is given by the words 1 and 2.
    OswEncipherData8SA(t, a.data(), 4, 1, 2);
    EncipherData8SA(t, real.data(), b.data(), 4, 1, 2);
    EXPECT_EQ(a, b);
    OswDecipherData8SA(t, a.data(), 4, 1, 2);
    EXPECT_EQ(a, plain);

    const Bytes data_mask = RandomBytes(32, 13);
    Bytes masked_data = Bytes(plain.begin(), plain.begin() + 32);
    OswXorMaskToKey(masked_data.data(), data_mask.data());
    // The expected MAC is over the unmasked data. OswImPrefixKey gets both the key and the data
    // masked, each with its own mask, and must reach the same value.
    const uint64_t mac = ImPrefix64(t, real.data(), plain.data(), 32);
    EXPECT_EQ(OswImPrefixKey(t, masked.data(), mask.data(), masked_data.data(), data_mask.data()),
              static_cast<uint32_t>(mac));
    EXPECT_EQ(oswimpref, mac);
    EXPECT_EQ(OswImPrefixStoreHI(), static_cast<uint32_t>(mac >> 32));
    EXPECT_EQ(OswImPrefix(t, masked.data(), mask.data(), plain.data(), 29),
              static_cast<uint32_t>(ImPrefix64(t, real.data(), plain.data(), 29)));
    // ImPrefix64 does not write impref, so this equality requires that the masked call left its
    // MAC there as well as in oswimpref.
    EXPECT_EQ(oswimpref, impref);

    std::vector<uint32_t> prepared(GOST_ROUND_TABLE_WORDS), prepared2(GOST_ROUND_TABLE_WORDS);
    OswPrepareUz(prepared.data(), magmauz_cmpr);
    OswPrepareUZ(prepared2.data(), magmauz_cmpr);
    // Both spellings, OswPrepareUz and OswPrepareUZ, must build from magmauz_cmpr the same table
    // that magma_get_UZ returns.
    EXPECT_EQ(prepared, std::vector<uint32_t>(t, t + GOST_ROUND_TABLE_WORDS));
    EXPECT_EQ(prepared2, prepared);
}

TEST(MaskedKeys, KeyWrapKeepsTheResultMasked) {
    const Bytes kek = RandomBytes(32, 14), kek_mask = RandomBytes(32, 15);
    const Bytes key = RandomBytes(32, 16), key_mask = RandomBytes(32, 17);
    Bytes masked_kek = kek;
    OswXorMaskToKey(masked_kek.data(), kek_mask.data());
    Bytes masked_key = key;
    OswXorMaskToKey(masked_key.data(), key_mask.data());
    const uint32_t* t = ParamZ();

    Bytes wrapped = masked_key;
    const uint32_t mac =
        OswEncipherKey(t, masked_kek.data(), kek_mask.data(), wrapped.data(), key_mask.data());
    Bytes plain_wrapped = key;
    EXPECT_EQ(mac, EncipherKey(t, kek.data(), plain_wrapped.data()));
    // The wrapped key carries no trace of key_mask: it equals the result of wrapping the plain key
    // with the plain kek.
    EXPECT_EQ(wrapped, plain_wrapped);
    EXPECT_EQ(oswimpref, impref);

    Bytes unwrapped = wrapped;
    EXPECT_EQ(
        OswDecipherKey(t, masked_kek.data(), kek_mask.data(), unwrapped.data(), key_mask.data()),
        mac);
    EXPECT_EQ(unwrapped, masked_key);  // still masked with key_mask

    Bytes only = masked_key;
    // The forms without a MAC follow the same masking rule: masked key in, unmasked ciphertext
    // out, and the masked key again after decryption.
    OswEncipherKeyOnly(t, masked_kek.data(), kek_mask.data(), only.data(), key_mask.data());
    EXPECT_EQ(only, plain_wrapped);
    OswDecipherKeyOnly(t, masked_kek.data(), kek_mask.data(), only.data(), key_mask.data());
    EXPECT_EQ(only, masked_key);
}

}  // namespace
