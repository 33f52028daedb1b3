// The random generator and the tests of randomness.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "gost/rndtest.h"
#include "gost/uzmake.h"
#include "gost/zorvrand.h"
#include "magma_std_ref.h"

using magma_ref::hex;
using magma_ref::to_hex;

namespace {

using Slot = std::array<uint8_t, 72>;

// ---- References -----------------------------------------------------------

// The block test's quantities, counted bit by bit.
struct Stats {
    int ones, zrun, orun, chi;
    bool operator==(const Stats&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stats& s) {
    return os << "{ones " << s.ones << ", zrun " << s.zrun << ", orun " << s.orun << ", chi "
              << s.chi << "}";
}

Stats stats(const uint8_t* b) {
    Stats s{0, 0, 0, 0};
    int run = 0, prev = -1;
    for (int i = 0; i < 256; ++i) {
        const int bit = (b[i / 8] >> (7 - i % 8)) & 1;
        s.ones += bit;
        run = bit == prev ? run + 1 : 1;
        prev = bit;
        int& longest = bit ? s.orun : s.zrun;
        longest = std::max(longest, run);
    }
    int bins[16] = {};
    for (int i = 0; i < 32; ++i) {
        ++bins[b[i] >> 4];
        ++bins[b[i] & 15];
    }
    for (int c : bins) {
        s.chi += (c - 4) * (c - 4);
    }
    return s;
}

bool passes(const Stats& s) {
    return s.ones > 100 && s.ones <= 155 && s.zrun >= 4 && s.zrun <= 24 && s.orun >= 4 &&
           s.orun <= 24 && s.chi < 140;
}

// One generation step on a slot: three CFB passes over the reference Magma.
void ref_step(Slot& s) {
    magma_ref::store_le(s.data(), magma_ref::load_le(s.data(), 4) + 1, 4);
    magma_ref::cfb_encrypt_lib(s.data() + 40, s.data(), 4);
    magma_ref::cfb_encrypt_lib(s.data(), s.data() + 32, 4);
    magma_ref::cfb_encrypt_lib(s.data() + 40, s.data(), 4);
}

struct RefDraw {
    std::vector<uint8_t> bytes;
    int steps = 0;
    int rejected = 0;
};

// GetRandomEx on a copy of a slot, as the generator is meant to work.
RefDraw ref_draw(Slot& s, size_t len) {
    RefDraw d;
    while (d.bytes.size() < len) {
        for (;;) {
            ref_step(s);
            ++d.steps;
            if (passes(stats(s.data() + 8))) {
                break;
            }
            ++d.rejected;
        }
        const size_t n = std::min<size_t>(32, len - d.bytes.size());
        d.bytes.insert(d.bytes.end(), s.begin() + 8, s.begin() + 8 + static_cast<long>(n));
    }
    return d;
}

Slot test_seed(uint8_t salt) {
    Slot s;
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<uint8_t>(i * 29 + salt);
    }
    return s;
}

Slot slot_copy(uint32_t slot) {
    Slot s;
    std::memcpy(s.data(), randombuff[slot], s.size());
    return s;
}

std::vector<uint8_t> draw(uint32_t slot, size_t len, int32_t* rc = nullptr) {
    std::vector<uint8_t> out(len);
    const int32_t r = GetRandomEx(out.data(), static_cast<int32_t>(len), slot);
    if (rc) {
        *rc = r;
    }
    return out;
}

// ---- TestRNG -------------------------------------------------------------

TEST(TestRNG, KnownBlocks) {
    const struct {
        const char* name;
        const char* block;
        Stats stats;
        int32_t want;
    } cases[] = {
        {"zeros",
         "0000000000000000000000000000000000000000000000000000000000000000",
         {0, 256, 0, 3840},
         1},
        {"55",
         "5555555555555555555555555555555555555555555555555555555555555555",
         {128, 1, 1, 3840},
         1},
        {"ones 155",
         "d87ec7ebfb6952f7c27e6feb89e785f7fe5b99f5e9bfa333de4903d88eee4836",
         {155, 6, 10, 120},
         0},
        {"ones 156",
         "d0dec56f7f2fd2ffd87e59f28fed85f6fe62533eecd6bbabde584bc817eec89e",
         {156, 6, 10, 120},
         1},
        {"ones 101",
         "587280e602004cd48b0877eac144c4f6420196e864b4893358a165088c87e870",
         {101, 10, 6, 120},
         0},
        {"ones 100",
         "487280e602004cf48128c7eac144c4f6020196e8ec95893358a1e5088c85e8d0",
         {100, 10, 6, 120},
         1},
        {"one-run 24",
         "7fffff8e31681f428b25861f12fbbb208a9ca23f9b547a3cb5ebba8f320e6c1f",
         {140, 6, 24, 110},
         0},
        {"one-run 25",
         "cc4a61ffb969214548179e7bcb6b0b4e2828bad5114ffffff82fa205f4df0fbd",
         {140, 6, 25, 110},
         1},
        {"zero-run 24",
         "1bba5f8586b7000000d08545ad9f6cf3f4f60e505a81653cb54125ba187450de",
         {116, 24, 6, 110},
         0},
        {"zero-run 25",
         "c2f167e5ecb08bf51b5f112254b78bb48000002bd22584653df03c4b50af025d",
         {116, 25, 6, 110},
         1},
        {"one-run 4",
         "104644a7433b4b6ea8d49752b1d5d3c76226a1e762c882b15448915cc6f24ee7",
         {120, 5, 4, 60},
         0},
        {"one-run 3",
         "a4c9374385c2720c4461519cdba82d51ccb653774eb4e5a74d1d4a720b9a8c89",
         {120, 5, 3, 60},
         1},
        {"zero-run 4",
         "50f0f9f19a570bced287b212962f1a16d5ddb4ef0c29430b5b7b0abde27b7cf5",
         {136, 4, 5, 60},
         0},
        {"zero-run 3",
         "8c71147afb2566eaeaa4ea6892db44f1caf35478df5bc4662d2bc6d36d5ca3ae",
         {136, 3, 5, 60},
         1},
        {"chi 138",
         "d19477e72648e2e79d4fe6f885d4c0970d7749c364bfb17118087878c7c54447",
         {128, 7, 7, 138},
         0},
        {"chi 140",
         "b26243676a4b0294eefe677b6ce470a93477407aa7adeb29494643143b54783e",
         {128, 7, 7, 140},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = hex(c.block);
        ASSERT_EQ(block.size(), 32u);
        ASSERT_EQ(stats(block.data()), c.stats);  // the fixture is what its name says
        EXPECT_EQ(TestRNG(block.data()), c.want);
    }
}

TEST(TestRNG, AgreesWithThePlainRuleOnRandomBlocks) {
    std::mt19937_64 rng(2105);
    int failing = 0;
    for (int i = 0; i < 40000; ++i) {
        // Densities away from one half reach the bounds of all three checks.
        const double p = 0.3 + 0.4 * (i % 41) / 40.0;
        std::bernoulli_distribution bit(p);
        uint8_t b[32] = {};
        for (int j = 0; j < 256; ++j) {
            b[j / 8] |= static_cast<uint8_t>(bit(rng) << (7 - j % 8));
        }
        const bool want_pass = passes(stats(b));
        failing += !want_pass;
        ASSERT_EQ(TestRNG(b), want_pass ? 0 : 1) << to_hex(b, 32);
    }
    EXPECT_GT(failing, 1000);
    EXPECT_LT(failing, 39000);
}

// ---- The generator --------------------------------------------------------

TEST(Generator, KnownAnswerForAFixedSeed) {
    Slot seed = test_seed(1);
    InitRandomEx(seed.data(), 5);
    int32_t rc;
    const auto got = draw(5, 100, &rc);
    EXPECT_EQ(rc, 0);
    Slot ref = seed;
    const RefDraw want = ref_draw(ref, 100);
    EXPECT_EQ(to_hex(got), to_hex(want.bytes));
    EXPECT_EQ(want.steps, 4);
    EXPECT_EQ(slot_copy(5), ref);
    EXPECT_EQ(to_hex(got.data(), 32),
              "d919cf1d71d01f7b8c69b384f6a51806a0b76952d56fd2e9ce16c2542355fafe");
}

TEST(Generator, SkipsBlocksThatFailTheTest) {
    // Far enough along the sequence of this seed the test rejects a block.
    Slot seed = test_seed(2), ref = seed;
    const RefDraw want = ref_draw(ref, 32 * 600);
    ASSERT_GT(want.rejected, 0);
    InitRandomEx(seed.data(), 6);
    int32_t rc;
    EXPECT_EQ(to_hex(draw(6, want.bytes.size(), &rc)), to_hex(want.bytes));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slot_copy(6), ref);
}

TEST(Generator, EqualSeedsGiveEqualSequencesInDifferentSlots) {
    const Slot seed = test_seed(3);
    InitRandomEx(seed.data(), 2);
    InitRandomEx(seed.data(), 9);
    EXPECT_EQ(draw(2, 77), draw(9, 77));
    EXPECT_EQ(draw(9, 64), draw(2, 64));
}

TEST(Generator, SlotsAreIndependent) {
    const Slot before = slot_copy(0);
    const Slot seed = test_seed(4);
    InitRandomEx(seed.data(), 3);
    draw(3, 50);
    EXPECT_EQ(slot_copy(0), before);
}

TEST(Generator, EveryChunkTakesAFreshBlock) {
    const Slot seed = test_seed(5);
    Slot ref = seed;
    ASSERT_EQ(ref_draw(ref, 70).rejected, 0);
    InitRandomEx(seed.data(), 4);
    const auto first32 = draw(4, 32);
    InitRandomEx(seed.data(), 4);
    const auto seventy = draw(4, 70);
    EXPECT_EQ(std::vector<uint8_t>(seventy.begin(), seventy.begin() + 32), first32);
    EXPECT_EQ(magma_ref::load_le(randombuff[4], 4), magma_ref::load_le(seed.data(), 4) + 3);
    Slot again = seed;
    EXPECT_EQ(to_hex(seventy), to_hex(ref_draw(again, 70).bytes));
}

TEST(Generator, Random32IsADrawOf32Bytes) {
    const Slot seed = test_seed(6);
    InitRandomEx(seed.data(), 8);
    const auto a = draw(8, 32);
    InitRandomEx(seed.data(), 8);
    uint8_t b[32];
    EXPECT_EQ(GetRandom32Ex(b, 8), 0);
    EXPECT_EQ(to_hex(a), to_hex(b, 32));
}

TEST(Generator, SlotOutOfRangeOrNothingToDraw) {
    uint8_t all_before[RANDOM_SLOTS][RANDOM_SLOT_SIZE];
    std::memcpy(all_before, randombuff, sizeof randombuff);
    const Slot seed = test_seed(7);
    InitRandomEx(seed.data(), 16);
    InitRandomEx(seed.data(), 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(all_before, randombuff, sizeof randombuff), 0);

    uint8_t out[40];
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(GetRandomEx(out, 40, 16), 1);
    EXPECT_EQ(GetRandomEx(out, 0, 7), 0);
    EXPECT_EQ(GetRandomEx(out, -5, 7), 0);
    for (uint8_t b : out) {
        ASSERT_EQ(b, 0xA5);
    }
    EXPECT_EQ(std::memcmp(all_before, randombuff, sizeof randombuff), 0);
}

// A slot that was never seeded (all zeros) still generates.
TEST(Generator, UnseededSlotGenerates) {
    ASSERT_EQ(slot_copy(15), Slot{});
    Slot ref{};
    int32_t rc;
    EXPECT_EQ(to_hex(draw(15, 40, &rc)), to_hex(ref_draw(ref, 40).bytes));
    EXPECT_EQ(rc, 0);
}

// ---- Start seed of slot 0 in hosted builds -------------------------------

// The callers' start seed: the first 72 bytes of the round table of
// f2009uz_v, each 8-byte word XORed with the clock in microseconds.
Slot start_seed(uint64_t microseconds) {
    static uint32_t table[GOST_ROUND_TABLE_WORDS];
    MAKEUZ4K(table, f2009uz_v);
    Slot seed;
    std::memcpy(seed.data(), table, seed.size());
    for (size_t w = 0; w < 9; ++w) {
        magma_ref::store_le(seed.data() + 8 * w,
                            magma_ref::load_le(seed.data() + 8 * w) ^ microseconds);
    }
    return seed;
}

// Seeds `slot` in a child process and returns the first 32 bytes it draws.
std::vector<uint8_t> draw_in_child(const Slot& seed, uint32_t slot) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        InitRandomEx(seed.data(), slot);
        uint8_t out[32];
        const bool ok = GetRandomEx(out, 32, slot) == 0 && write(fds[1], out, 32) == 32;
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    std::vector<uint8_t> out(32);
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = read(fds[0], out.data() + got, out.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, out.size());
    return out;
}

TEST(GeneratorStartSeed, ProcessesStartedInTheSameMicrosecondDrawDifferentNumbers) {
    const Slot seed = start_seed(1792627200'123456);
    const auto a = draw_in_child(seed, 0);
    const auto b = draw_in_child(seed, 0);
    EXPECT_NE(to_hex(a), to_hex(b));
    // The same seed in another slot is taken as it is.
    EXPECT_EQ(to_hex(draw_in_child(seed, 1)), to_hex(draw_in_child(seed, 1)));
}

TEST(GeneratorStartSeed, SlotZeroDoesNotHoldTheSeedAsGiven) {
    const Slot seed = start_seed(1792627200'000001);
    InitRandomEx(seed.data(), 0);
    const Slot s = slot_copy(0);
    int differing = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        differing += s[i] != seed[i];
    }
    EXPECT_GT(differing, 50);
    EXPECT_EQ(draw(0, 32).size(), 32u);
}

// ---- RndTest_buf and RndTest_expectation_buf ------------------------------

TEST(RndTestBuf, CountsAgainstTheirBounds) {
    // 11110000 00001111: 8 ones, 2 transitions, 8 differences at distance 8,
    // longest zero run 8 (across the byte boundary), longest one run 4.
    const uint8_t data[] = {0xF0, 0x0F};
    const struct {
        const char* name;
        int32_t b[10];
        int32_t want;
    } cases[] = {
        {"all hold", {8, 8, 2, 2, 8, 8, 8, 8, 4, 4}, 0},
        {"ones", {9, 20, 2, 2, 8, 8, 8, 8, 4, 4}, 1},
        {"transitions", {8, 8, 0, 1, 8, 8, 8, 8, 4, 4}, 1},
        {"distance 8", {8, 8, 2, 2, 0, 7, 8, 8, 4, 4}, 1},
        {"zero run", {8, 8, 2, 2, 8, 8, 0, 7, 4, 4}, 1},
        {"one run", {8, 8, 2, 2, 8, 8, 8, 8, 5, 9}, 1},
        {"negative bound skips ones", {-1, 0, 2, 2, 8, 8, 8, 8, 4, 4}, 0},
        {"negative bound skips one run", {8, 8, 2, 2, 8, 8, 8, 8, 5, -1}, 0},
    };
    for (const auto& c : cases) {
        const int32_t* b = c.b;
        EXPECT_EQ(RndTest_buf(data, 2, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]),
                  c.want)
            << c.name;
    }
    EXPECT_EQ(RndTest_buf(nullptr, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1), 1);
    EXPECT_EQ(RndTest_buf(data, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1), 1);
}

TEST(RndTestExpectation, GroupCountsWithinTolerance) {
    // 0x0F, least significant bit first: 1111 0000. Every group width leaves
    // counts at most 1 away from n / (2^w * w) (integer division).
    const uint8_t f = 0x0F;
    EXPECT_EQ(RndTest_expectation_buf(&f, 1, 4), 0);  // tolerance 2
    EXPECT_EQ(RndTest_expectation_buf(&f, 1, 8), 1);  // tolerance 1: a difference of 1 fails

    std::mt19937_64 rng(5);
    std::vector<uint8_t> random(4096);
    for (auto& b : random) {
        b = static_cast<uint8_t>(rng());
    }
    EXPECT_EQ(RndTest_expectation_buf(random.data(), 4096, 64), 0);
    EXPECT_EQ(RndTest_expectation_buf(random.data(), 4096, 8192), 1);

    const std::vector<uint8_t> zeros(64), fives(64, 0x55);
    EXPECT_EQ(RndTest_expectation_buf(zeros.data(), 64, 4), 1);
    EXPECT_EQ(RndTest_expectation_buf(fives.data(), 64, 4), 1);  // pairs are all 01

    EXPECT_EQ(RndTest_expectation_buf(nullptr, 8, 4), 1);
    EXPECT_EQ(RndTest_expectation_buf(random.data(), 0, 4), 1);
    EXPECT_EQ(RndTest_expectation_buf(random.data(), 8, 0), 1);
}

TEST(BuildTime, IsTheFixedUnixTime) {
    EXPECT_EQ(GetBuildUnixTime(), 1792627200u);  // 2026-10-22 00:00:00 UTC
}

}  // namespace
