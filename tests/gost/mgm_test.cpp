// Magma-MGM: published examples, a plain reference in the standard's byte
// order, and each form of the fast path (SSSE3, AVX2) against the table path.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gost/magma_common.h"
#include "gost/magmamgm.h"
#include "mgm_reference.h"

using magma_ref::hex;
using magma_ref::to_hex;
using mgm_ref::Bytes;

// The glue's SIMD section as these tests drive it: `answer` decides the path.
namespace fpu {
// The value KERN_fpu_try_begin hands back: zero refuses the section, nonzero grants it. choose()
// sets it before a call, and the dispatch test sets it directly. It keeps its last value between
// tests.
int answer = 0;
// Counts requests, whether granted or refused, so a test can tell "never asked" from "asked and
// refused". Tests that read it set it to zero first.
int begins = 0;
int ends = 0;
}  // namespace fpu

// C linkage lets the library's calls resolve to this definition. The count goes up before the
// answer is returned, so a refusal is counted too.
extern "C" int KERN_fpu_try_begin(void) {
    ++fpu::begins;
    return fpu::answer;
}

extern "C" void KERN_fpu_end(void) {
    ++fpu::ends;
}

namespace {

enum class Path { Table, Ssse3, Avx2 };

// Path::Table has no test of its own and falls out as the last choice, so an enumerator added to
// Path would silently map to the table path until it gets a branch here.
MagmaPath magma_path(Path path) {
    return path == Path::Ssse3  ? MAGMA_PATH_SSSE3
           : path == Path::Avx2 ? MAGMA_PATH_AVX2
                                : MAGMA_PATH_TABLE;
}

const char* path_name(Path path) {
    return path == Path::Ssse3 ? "Ssse3" : path == Path::Avx2 ? "Avx2" : "Table";
}

bool fast_available() {
    return magma_support_fast_MGM() == 1;
}

// Whether this build and processor have the path.
bool available(Path path) {
    if (path == Path::Table) {
        return true;
    }
    // Forcing is used as the probe: 0 means the library accepted the path. The answer is saved
    // before the force is reset to AUTO, so asking leaves no forced path behind for the next call.
    const bool here = magma_force_path(magma_path(path)) == 0;
    magma_force_path(MAGMA_PATH_AUTO);
    return here;
}

// The path for the calls that follow: a wide path is forced and the glue
// grants the section; the table path is what a refused section leaves.
void choose(Path path) {
    // For the table path the library stays on AUTO and the section is refused, which exercises the
    // fallback rather than the forced MAGMA_PATH_TABLE that does not ask at all. The result of
    // magma_force_path is dropped, so a caller must have checked available() first; MgmPath::SetUp
    // does.
    fpu::answer = path != Path::Table;
    magma_force_path(path == Path::Table ? MAGMA_PATH_AUTO : magma_path(path));
}

struct Result {
    Bytes data;
    uint64_t tag;  // the tag's 8 bytes read little-endian
};

// One magmamgm_aead call on copies of the inputs, through the chosen path.
Result run(Path path, const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& in,
           bool encrypt) {
    choose(path);
    // The call works in place, so the input is copied into the result and the caller's buffer
    // stays intact for later comparison.
    Result r{in, 0};
    uint8_t tag[8];
    // Empty data and empty associated data go in as null with length 0, so each test with an empty
    // input also covers null pointers.
    magmamgm_aead(key.data(), r.data.empty() ? nullptr : r.data.data(),
                  static_cast<uint32_t>(r.data.size()), nonce.data(),
                  aad.empty() ? nullptr : aad.data(), static_cast<uint32_t>(aad.size()), tag,
                  encrypt ? 1 : 0);
    r.tag = magma_ref::load_le(tag);
    // Drops the force so that it cannot leak into the next call. fpu::answer is left as choose()
    // set it.
    magma_force_path(MAGMA_PATH_AUTO);
    return r;
}

Bytes random_bytes(std::mt19937_64& rng, size_t n) {
    Bytes v(n);
    for (auto& b : v) {
        // Keeps the low byte of each 64-bit draw. The callers seed the generator with constants,
        // so a failing case repeats on every run.
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

TEST(MgmReference, MagmaMatchesStandardExample) {
    // The reference cipher is checked alone first, because the expected values of the other tests
    // rest on it. keys_std loads the key in the standard's order; keys_lib, used further down,
    // takes the library's.
    uint32_t K[8];
    magma_ref::keys_std(
        K, hex("ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff").data());
    EXPECT_EQ(magma_ref::encrypt(K, 0xfedcba9876543210), 0x4ee901e5c2d8ca3du);
}

TEST(MgmReference, ReproducesPublishedExamples) {
    for (const mgm_ref::Example& e : mgm_ref::kExamples) {
        SCOPED_TRACE(e.name);
        const auto sealed = mgm_ref::mgm(hex(e.key), hex(e.nonce), hex(e.aad), hex(e.plain), true);
        EXPECT_EQ(to_hex(sealed.out), to_hex(hex(e.cipher)));
        EXPECT_EQ(sealed.tag, e.tag);
        // Opening the ciphertext just produced must give the plaintext and the same tag: the tag
        // covers the ciphertext, so it does not depend on the direction.
        const auto opened = mgm_ref::mgm(hex(e.key), hex(e.nonce), hex(e.aad), sealed.out, false);
        EXPECT_EQ(to_hex(opened.out), to_hex(hex(e.plain)));
        EXPECT_EQ(opened.tag, e.tag);
    }
}

class MgmPath : public ::testing::TestWithParam<Path> {
protected:
    // A path that this machine cannot run is skipped, not failed. The check must come before any
    // call to choose(), which would not notice a rejected path.
    void SetUp() override {
        if (!available(GetParam())) {
            GTEST_SKIP() << path_name(GetParam()) << " path missing in this build or processor";
        }
    }
    // Some tests call choose() directly and leave the path forced. TearDown also runs after a
    // failed ASSERT, so the force never reaches the next test.
    void TearDown() override { magma_force_path(MAGMA_PATH_AUTO); }
    Path path() const { return GetParam(); }
};

// The empty prefix keeps the suite name plain, and the generator ends each test name with Table,
// Ssse3 or Avx2 instead of an index.
INSTANTIATE_TEST_SUITE_P(, MgmPath, ::testing::Values(Path::Table, Path::Ssse3, Path::Avx2),
                         [](const auto& info) { return std::string(path_name(info.param)); });

// The wide paths alone, each against the table path.
class MgmFastPath : public MgmPath {};

// Table is left out because comparing it with itself would prove nothing. The skip and the reset
// come from MgmPath.
INSTANTIATE_TEST_SUITE_P(, MgmFastPath, ::testing::Values(Path::Ssse3, Path::Avx2),
                         [](const auto& info) { return std::string(path_name(info.param)); });

// The examples in the library's byte order: blocks and partial blocks
// reversed, the nonce reversed, the round keys little-endian, the tag read
// little-endian.
TEST_P(MgmPath, PublishedExamplesInLibraryOrder) {
    for (const mgm_ref::Example& e : mgm_ref::kExamples) {
        SCOPED_TRACE(e.name);
        const Bytes key = mgm_ref::swap_key(hex(e.key));
        const Bytes nonce = mgm_ref::swap_nonce(hex(e.nonce));
        const Bytes aad = mgm_ref::swap_blocks(hex(e.aad));
        const Bytes plain = mgm_ref::swap_blocks(hex(e.plain));
        const Bytes cipher = mgm_ref::swap_blocks(hex(e.cipher));

        const Result sealed = run(path(), key, nonce, aad, plain, true);
        EXPECT_EQ(to_hex(sealed.data), to_hex(cipher));
        EXPECT_EQ(sealed.tag, e.tag);
        // Opens the published ciphertext, not sealed.data, so a wrong result when sealing does not
        // carry over into the check of opening.
        const Result opened = run(path(), key, nonce, aad, cipher, false);
        EXPECT_EQ(to_hex(opened.data), to_hex(plain));
        EXPECT_EQ(opened.tag, e.tag);
    }
}

TEST_P(MgmPath, MatchesPlainReferenceOnRandomInputs) {
    std::mt19937_64 rng(0x6d676d);
    // The lengths sit on and beside multiples of the 8-byte block and of 64 bytes, where whole
    // blocks, wider runs and the partial tail meet. For example, 4099 is 512 blocks and 3 bytes.
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1400, 4099};
    const size_t aad_lengths[] = {0, 1, 8, 13, 64, 100};
    for (size_t len : lengths) {
        for (size_t aad_len : aad_lengths) {
            SCOPED_TRACE(::testing::Message() << "len " << len << ", aad " << aad_len);
            const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 8);
            const Bytes aad = random_bytes(rng, aad_len), plain = random_bytes(rng, len);
            // The random bytes are taken as library order, so the inputs are swapped for the
            // reference and its output is swapped back before comparing. The tag is a number on
            // both sides and needs no swap.
            const auto want =
                mgm_ref::mgm(mgm_ref::swap_key(key), mgm_ref::swap_nonce(nonce),
                             mgm_ref::swap_blocks(aad), mgm_ref::swap_blocks(plain), true);
            const Result got = run(path(), key, nonce, aad, plain, true);
            ASSERT_EQ(to_hex(got.data), to_hex(mgm_ref::swap_blocks(want.out)));
            ASSERT_EQ(got.tag, want.tag);
        }
    }
}

TEST_P(MgmPath, DecryptRestoresDataAndGivesTheSameTag) {
    std::mt19937_64 rng(7);
    for (size_t len : {1u, 8u, 29u, 64u, 200u, 1400u}) {
        const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 8);
        // len % 19 varies the associated data along with the length: 1, 8, 10, 7, 10 and 13 bytes
        // for the six lengths, so both whole and partial blocks occur.
        const Bytes aad = random_bytes(rng, len % 19), plain = random_bytes(rng, len);
        const Result sealed = run(path(), key, nonce, aad, plain, true);
        // For a one-byte message a zero keystream byte would leave the data unchanged. The fixed
        // seed settles that case the same way on every run, but a new seed could make this line
        // fail by chance.
        EXPECT_NE(sealed.data, plain);
        const Result opened = run(path(), key, nonce, aad, sealed.data, false);
        EXPECT_EQ(opened.data, plain);
        EXPECT_EQ(opened.tag, sealed.tag);
    }
}

// The receiver compares the tag it computes with the one it got: a change of
// any byte of ciphertext, associated data or tag must make them differ.
TEST_P(MgmPath, ChangedByteAnywhereFailsTheTag) {
    std::mt19937_64 rng(11);
    // The four shapes are long data with associated data, whole blocks alone, partial blocks only,
    // and associated data only. With a zero length the matching loop below simply does not run.
    for (auto [len, aad_len] : {std::pair<size_t, size_t>{129, 17}, {64, 0}, {5, 3}, {0, 9}}) {
        SCOPED_TRACE(::testing::Message() << "len " << len << ", aad " << aad_len);
        const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 8);
        const Bytes aad = random_bytes(rng, aad_len), plain = random_bytes(rng, len);
        const Result sealed = run(path(), key, nonce, aad, plain, true);
        for (size_t i = 0; i < len; ++i) {
            Bytes changed = sealed.data;
            // 1 + rng() % 255 lies in 1..255 and never is 0, so the XOR always changes the byte.
            changed[i] ^= static_cast<uint8_t>(1 + rng() % 255);
            EXPECT_NE(run(path(), key, nonce, aad, changed, false).tag, sealed.tag) << "data " << i;
        }
        for (size_t i = 0; i < aad_len; ++i) {
            Bytes changed = aad;
            changed[i] ^= static_cast<uint8_t>(1 + rng() % 255);
            EXPECT_NE(run(path(), key, nonce, changed, sealed.data, false).tag, sealed.tag)
                << "aad " << i;
        }
        const uint64_t computed = run(path(), key, nonce, aad, sealed.data, false).tag;
        for (int i = 0; i < 8; ++i) {
            // The same nonzero byte is shifted into tag byte i; for i = 7 the shift is 56, which
            // still fits in 64 bits. Exactly one byte of the received tag differs.
            const uint64_t received = sealed.tag ^ (uint64_t{1 + rng() % 255} << (8 * i));
            EXPECT_NE(computed, received) << "tag " << i;
        }
    }
}

TEST_P(MgmPath, EmptyInputGivesTheCipherOfZero) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    uint32_t K[8];
    magma_ref::keys_lib(K, key.data());
    const Result r = run(path(), key, hex("0102030405060708"), {}, {}, true);
    // With no input the running sum stays zero and both lengths are zero, so the tag is the
    // encryption of the zero block. The nonce has no influence on it.
    EXPECT_EQ(r.tag, magma_ref::encrypt(K, 0));
}

TEST_P(MgmPath, AssociatedDataOnlyLeavesTheBufferAlone) {
    const Bytes key(32, 0x5a), nonce(8, 0x33), aad = hex("0102030405060708090a0b");
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t tag[8];
    // run() would pass null for empty data. This test needs a real buffer with length 0, so it
    // chooses the path and makes the call itself.
    choose(path());
    magmamgm_aead(key.data(), buffer, 0, nonce.data(), aad.data(), 11, tag, 1);
    EXPECT_EQ(to_hex(buffer, 8), "0102030405060708");
    const auto want = mgm_ref::mgm(mgm_ref::swap_key(key), mgm_ref::swap_nonce(nonce),
                                   mgm_ref::swap_blocks(aad), {}, true);
    EXPECT_EQ(magma_ref::load_le(tag), want.tag);
}

// Only the bytes of the data change, also in a final partial block.
TEST_P(MgmPath, WritesNothingPastTheData) {
    const Bytes key(32, 0x11), nonce(8, 0x22);
    for (uint32_t len : {1u, 3u, 7u, 9u, 63u, 65u, 71u}) {
        // Layout: 16 guard bytes, len data bytes, 16 guard bytes, all 0xee. No length in the list
        // is a multiple of 8, so each call ends in a partial block, where a whole-block store
        // would spill into the rear guard.
        Bytes buffer(len + 32, 0xee);
        choose(path());
        uint8_t tag[8];
        magmamgm_aead(key.data(), buffer.data() + 16, len, nonce.data(), nullptr, 0, tag, 1);
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(buffer[i], 0xee) << "len " << len << ", before " << i;
            EXPECT_EQ(buffer[16 + len + i], 0xee) << "len " << len << ", after " << i;
        }
    }
}

// The length block holds each bit length in 32 bits: longer inputs are
// refused before anything is touched, on either path.
TEST_P(MgmPath, RefusesLengthsOf2To29BytesOrMore) {
    const Bytes key(32, 0x42), nonce(8, 0x24);
    const struct {
        uint32_t len, aad_len;
    } cases[] = {{1u << 29, 0}, {0, 1u << 29}, {UINT32_MAX, 8}, {8, UINT32_MAX}};
    for (const auto& c : cases) {
        uint8_t data[16], aad[16], tag[8];
        memset(data, 0xd1, sizeof data);
        memset(aad, 0xa1, sizeof aad);
        memset(tag, 0x7a, sizeof tag);
        choose(path());
        // The buffers hold only 16 bytes, so the refusal must come before any data is read.
        // Zeroing the counter here shows that the section is not requested either.
        fpu::begins = 0;
        EXPECT_EQ(magmamgm_aead(key.data(), data, c.len, nonce.data(), aad, c.aad_len, tag, 1), -1)
            << c.len << " " << c.aad_len;
        EXPECT_EQ(fpu::begins, 0);
        EXPECT_EQ(Bytes(data, data + 16), Bytes(16, 0xd1));
        EXPECT_EQ(Bytes(tag, tag + 8), Bytes(8, 0x7a));
    }
    uint8_t data[8] = {}, tag[8];
    // A short call with the same key, nonce and still forced path succeeds, so the -1 above came
    // from the lengths.
    EXPECT_EQ(magmamgm_aead(key.data(), data, 8, nonce.data(), nullptr, 0, tag, 1), 0);
}

TEST_P(MgmPath, NonceTopBitIsIgnored) {
    const Bytes key(32, 0x42), aad = hex("aabbcc"), plain = hex("00112233445566778899");
    Bytes nonce = hex("0011223344556677"), flipped = nonce;
    // In library order the nonce is little-endian, so its top bit is bit 7 of the last byte. The
    // mode sets that bit itself to tell the two counter starts apart, so the caller's value must
    // not matter.
    flipped[7] ^= 0x80;
    const Result a = run(path(), key, nonce, aad, plain, true);
    const Result b = run(path(), key, flipped, aad, plain, true);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.tag, b.tag);
}

TEST_P(MgmFastPath, EqualsTablePathForEveryShortLength) {
    std::mt19937_64 rng(0xfa57);
    const Bytes key = random_bytes(rng, 32);
    for (size_t aad_len = 0; aad_len <= 129; ++aad_len) {
        // 130 by 130 combinations, up to two runs of 64 bytes and one byte more. The key stays the
        // same while the nonce and the inputs are new each time.
        for (size_t len = 0; len <= 129; ++len) {
            const Bytes nonce = random_bytes(rng, 8);
            const Bytes aad = random_bytes(rng, aad_len), plain = random_bytes(rng, len);
            const Result table = run(Path::Table, key, nonce, aad, plain, true);
            const Result fast = run(path(), key, nonce, aad, plain, true);
            ASSERT_EQ(fast.data, table.data) << "len " << len << ", aad " << aad_len;
            ASSERT_EQ(fast.tag, table.tag) << "len " << len << ", aad " << aad_len;
            const Result opened = run(path(), key, nonce, aad, fast.data, false);
            ASSERT_EQ(opened.data, plain) << "len " << len << ", aad " << aad_len;
            ASSERT_EQ(opened.tag, table.tag) << "len " << len << ", aad " << aad_len;
        }
    }
}

TEST_P(MgmFastPath, EqualsTablePathForLargeRandomInputs) {
    std::mt19937_64 rng(0x1a26e);
    for (int i = 0; i < 40; ++i) {
        // Lengths run from 130, just past the exhaustive test, to 70129 bytes, with 0 to 599 bytes
        // of associated data.
        const size_t len = 130 + rng() % 70000, aad_len = rng() % 600;
        const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 8);
        const Bytes aad = random_bytes(rng, aad_len), plain = random_bytes(rng, len);
        const Result table = run(Path::Table, key, nonce, aad, plain, true);
        const Result fast = run(path(), key, nonce, aad, plain, true);
        ASSERT_EQ(fast.data, table.data) << "len " << len << ", aad " << aad_len;
        ASSERT_EQ(fast.tag, table.tag) << "len " << len << ", aad " << aad_len;
        // Opens on the table path what the wide path sealed, so the two paths are shown to
        // interoperate and not only to agree with themselves.
        const Result opened = run(Path::Table, key, nonce, aad, fast.data, false);
        ASSERT_EQ(opened.data, plain);
        ASSERT_EQ(opened.tag, table.tag);
    }
}

// The counters wrap within their 32-bit halves. Under the key below the
// first nonce starts Y just below the wrap of its low half, the second starts
// Z just below the wrap of its high half; a 16 KiB message crosses both.
TEST_P(MgmFastPath, EqualsTablePathAcrossCounterWraps) {
    const Bytes key = hex("ccddeeff8899aabb4455667700112233f3f2f1f0f7f6f5f4fbfaf9f8fffefdfc");
    uint32_t K[8];
    magma_ref::keys_lib(K, key.data());
    const uint64_t y_nonce = 0x7d2afa2578716d48, z_nonce = 0x12e442d0085b8b76;
    // These two checks guard the premise of the test. Y starts 0xaf = 175 steps below the wrap of
    // its low half, and Z starts 0xad = 173 steps below the wrap of its high half; the message has
    // 2049 blocks.
    ASSERT_EQ(static_cast<uint32_t>(magma_ref::encrypt(K, y_nonce)), 0xffffff51u);
    ASSERT_EQ(magma_ref::encrypt(K, z_nonce | uint64_t{1} << 63) >> 32, 0xffffff53u);

    std::mt19937_64 rng(3);
    for (uint64_t n : {y_nonce, z_nonce}) {
        Bytes nonce(8);
        magma_ref::store_le(nonce.data(), n);
        const Bytes plain = random_bytes(rng, 16384 + 5), aad = random_bytes(rng, 40);
        const Result table = run(Path::Table, key, nonce, aad, plain, true);
        const Result fast = run(path(), key, nonce, aad, plain, true);
        ASSERT_EQ(fast.data, table.data);
        ASSERT_EQ(fast.tag, table.tag);
        // The table path is also compared with the reference, since both library paths could
        // mishandle the wrap in the same way and still agree.
        const auto want =
            mgm_ref::mgm(mgm_ref::swap_key(key), mgm_ref::swap_nonce(nonce),
                         mgm_ref::swap_blocks(aad), mgm_ref::swap_blocks(plain), true);
        ASSERT_EQ(table.data, mgm_ref::swap_blocks(want.out));
        ASSERT_EQ(table.tag, want.tag);
    }
}

TEST(MgmFastEntry, ReturnsTheTagItWrites) {
    if (!fast_available()) {
        GTEST_SKIP() << "processor lacks SSSE3 or PCLMULQDQ";
    }
    Bytes key(32, 7), nonce(8, 9), data(100, 1), aad(10, 2);
    uint8_t tag[8];
    // Calls the entry point directly, without the dispatcher or the glue's section, which is why
    // the processor check comes first. The data and its length precede the key here, unlike in
    // magmamgm_aead.
    const uint64_t t =
        magmamgm_aead_128_sse(data.data(), 100, key.data(), nonce.data(), aad.data(), 10, tag, 1);
    EXPECT_EQ(t, magma_ref::load_le(tag));
}

TEST(MgmFastEntry, SingleBlockCipherIsMagma) {
    if (!fast_available()) {
        GTEST_SKIP() << "processor lacks SSSE3 or PCLMULQDQ";
    }
    const Bytes key =
        mgm_ref::swap_key(hex("ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"));
    // The same example as in MagmaMatchesStandardExample. The block is passed as a number and
    // needs no swap; only the key bytes do.
    EXPECT_EQ(magmaencrypt_ni(0xfedcba9876543210, key.data()), 0x4ee901e5c2d8ca3du);
}

// The fast path runs inside the glue's SIMD section only, and the section is
// always closed; a refused section leaves the table path, which asks nothing
// more of the glue.
TEST(MgmDispatch, AsksTheGlueForTheSimdSection) {
    const Bytes key(32, 1), nonce(8, 2);
    Bytes data(40, 3);
    uint8_t tag[8];
    fpu::answer = 0;
    fpu::begins = fpu::ends = 0;
    magmamgm_aead(key.data(), data.data(), 40, nonce.data(), nullptr, 0, tag, 1);
    EXPECT_EQ(fpu::begins, fast_available() ? 1 : 0);  // not asked without a fast path
    // A refused section was never opened, so it must not be closed.
    EXPECT_EQ(fpu::ends, 0);
    // A forced table path does not ask.
    fpu::answer = 1;
    fpu::begins = 0;
    magma_force_path(MAGMA_PATH_TABLE);
    magmamgm_aead(key.data(), data.data(), 40, nonce.data(), nullptr, 0, tag, 0);
    magma_force_path(MAGMA_PATH_AUTO);
    EXPECT_EQ(fpu::begins, 0);
    if (fast_available()) {
        fpu::answer = 1;
        fpu::begins = fpu::ends = 0;
        magmamgm_aead(key.data(), data.data(), 40, nonce.data(), nullptr, 0, tag, 0);
        // One request and one close for the whole call: the section is balanced when it is
        // granted.
        EXPECT_EQ(fpu::begins, 1);
        EXPECT_EQ(fpu::ends, 1);
    }
}

TEST(MgmCpuTest, NeedsBothPclmulqdqAndSsse3) {
    const struct {
        uint32_t ecx;
        int want;
    } cases[] = {
        {0x00000202, 1}, {0xFFFFFFFF, 1}, {0x00000200, 0}, {0x00000002, 0},
        {0x00000000, 0}, {0xFFFFFDFD, 0}, {0x7FFFFDFF, 0}, {0x000002FF, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(magma_fast_MGM_ecx(c.ecx), c.want) << std::hex << c.ecx;
    }
    __builtin_cpu_init();
    // && yields exactly 0 or 1, so the result can be compared directly with the library's return
    // value.
    const int here = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    EXPECT_EQ(magma_support_fast_MGM(), here);
}

}  // namespace
