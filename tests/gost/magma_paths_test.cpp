// The paths of the Magma modes with independent blocks (CTR, CTR-ACPKM): each
// wide path (SSSE3, AVX2) gives the table path's bytes for every length, for
// large random inputs and across counter wraps, and runs only inside a
// granted SIMD section.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gost/magma_common.h"

// The glue's SIMD section as these tests drive it.
namespace fpu {
bool grant = true;
int begins = 0;
int ends = 0;
}  // namespace fpu

extern "C" int KERN_fpu_try_begin(void) {
    ++fpu::begins;
    return fpu::grant ? 1 : 0;
}

extern "C" void KERN_fpu_end(void) {
    ++fpu::ends;
}

namespace {

using Bytes = std::vector<uint8_t>;

struct Mode {
    const char* name;
    void (*run)(const uint8_t* key, uint32_t counter, Bytes& data);
};

const Mode kModes[] = {
    {"ctr", [](const uint8_t* key, uint32_t counter,
               Bytes& d) { magma_ctr(0x01234567, counter, key, d.data(), int32_t(d.size())); }},
#if !ZORV_GOST_CLIENT
    {"ctr_msb", [](const uint8_t* key, uint32_t counter,
                   Bytes& d) { magma_ctr_msb(counter, key, d.data(), int32_t(d.size())); }},
    {"ctracpkm", [](const uint8_t* key, uint32_t counter,
                    Bytes& d) { magma_ctracpkm_msb(counter, key, d.data(), int32_t(d.size())); }},
    {"ctracpkm_tss",
     [](const uint8_t* key, uint32_t counter, Bytes& d) {
         magma_ctracpkm_msb_tss(counter, key, d.data(), int32_t(d.size()));
     }},
#endif
};

// The mode's output on a copy of data through the path.
Bytes run(const Mode& mode, MagmaPath path, const Bytes& key, uint32_t counter, const Bytes& data) {
    EXPECT_EQ(magma_force_path(path), 0);
    Bytes out = data;
    mode.run(key.data(), counter, out);
    magma_force_path(MAGMA_PATH_AUTO);
    return out;
}

const char* path_name(MagmaPath path) {
    return path == MAGMA_PATH_AVX2 ? "avx2" : "ssse3";
}

// (mode, wide path) cases.
class MagmaPaths : public ::testing::TestWithParam<std::tuple<Mode, MagmaPath>> {
protected:
    void SetUp() override {
        // Only where this build or the processor lacks the path.
        if (magma_force_path(path()) != 0) {
            GTEST_SKIP() << path_name(path()) << " path missing in this build or processor";
        }
        magma_force_path(MAGMA_PATH_AUTO);
        fpu::grant = true;
    }

    const Mode& mode() const { return std::get<0>(GetParam()); }
    MagmaPath path() const { return std::get<1>(GetParam()); }

    // Both paths on the same input; the wide one must have run when the
    // input holds a 128-byte run.
    void ExpectSameBytes(const Bytes& data, uint32_t counter, const std::string& what) {
        const Bytes key = random_bytes(32);
        const Bytes table = run(mode(), MAGMA_PATH_TABLE, key, counter, data);
        fpu::begins = fpu::ends = 0;
        const Bytes wide = run(mode(), path(), key, counter, data);
        EXPECT_EQ(wide, table) << what;
        EXPECT_EQ(fpu::begins, fpu::ends);
        if (data.size() >= 128 && std::string(mode().name) != "ctracpkm_tss") {
            EXPECT_GT(fpu::begins, 0) << what;
        }
    }

    Bytes random_bytes(size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = static_cast<uint8_t>(rng_());
        return b;
    }

    std::mt19937_64 rng_{20261217};
};

TEST_P(MagmaPaths, EveryLengthUpTo129AndAroundTheChunks) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 129; ++n)
        lengths.push_back(n);
    for (size_t n : {255, 256, 257, 1023, 1024, 1025, 2048 + 7})
        lengths.push_back(n);
    for (size_t n : lengths)
        ExpectSameBytes(random_bytes(n), 0x89ABCDEF, "length " + std::to_string(n));
}

TEST_P(MagmaPaths, LargeRandomInputs) {
    for (int i = 0; i < 12; ++i) {
        const size_t n = rng_() % 70000;
        ExpectSameBytes(random_bytes(n), static_cast<uint32_t>(rng_()),
                        "length " + std::to_string(n));
    }
}

// The low half of the counter wraps modulo 2^32 inside a run of sixteen.
TEST_P(MagmaPaths, CounterWraps) {
    for (uint32_t counter : {0xFFFFFFFFu, 0xFFFFFFF9u, 0xFFFFFFF0u, 0xFFFFFF81u})
        ExpectSameBytes(random_bytes(1000), counter, "counter " + std::to_string(counter));
}

// A refused section leaves the table path, which asks nothing more of the
// glue; a forced table path does not ask at all.
TEST_P(MagmaPaths, RefusedOrForcedTableSectionKeepsTheBytes) {
    const Bytes key = random_bytes(32), data = random_bytes(1000);
    const Bytes table = run(mode(), MAGMA_PATH_TABLE, key, 5, data);
    fpu::grant = false;
    fpu::begins = fpu::ends = 0;
    EXPECT_EQ(run(mode(), path(), key, 5, data), table);
    EXPECT_EQ(fpu::ends, 0);
    fpu::grant = true;
    fpu::begins = 0;
    run(mode(), MAGMA_PATH_TABLE, key, 5, data);
    EXPECT_EQ(fpu::begins, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndPaths, MagmaPaths,
    ::testing::Combine(::testing::ValuesIn(kModes),
                       ::testing::Values(MAGMA_PATH_SSSE3, MAGMA_PATH_AVX2)),
    [](const ::testing::TestParamInfo<std::tuple<Mode, MagmaPath>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               path_name(std::get<1>(info.param));
    });

TEST(MagmaPath, UnknownPathsAreRefused) {
    EXPECT_EQ(magma_force_path(4), -1);
    EXPECT_EQ(magma_force_path(-1), -1);
    EXPECT_EQ(magma_force_path(MAGMA_PATH_TABLE), 0);
    EXPECT_EQ(magma_force_path(MAGMA_PATH_AUTO), 0);
}

}  // namespace
