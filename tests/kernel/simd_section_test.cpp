// The GOST library inside the kernel core asks the glue for its SIMD
// section: the freestanding library carries no stand-in of its own, so these
// tests (core archive, freestanding library, glue harness) get the harness's
// answer, and both answers give the same bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "gost/magmamgm.h"
#include "kernel_test.h"

namespace ktest {
namespace {

class SimdSectionTest : public KernelTest {};

TEST_F(SimdSectionTest, MgmUsesTheSectionTheGlueGrants) {
    if (!magma_support_fast_MGM()) {
        GTEST_SKIP() << "the processor has no MGM fast path";
    }
    uint8_t key[32];
    uint8_t nonce[8];
    Bytes aad(20), granted(1400), refused;
    for (size_t i = 0; i < sizeof(key); ++i) {
        key[i] = static_cast<uint8_t>(7 * i + 1);
    }
    for (size_t i = 0; i < sizeof(nonce); ++i) {
        nonce[i] = static_cast<uint8_t>(0x30 + i);
    }
    for (size_t i = 0; i < granted.size(); ++i) {
        granted[i] = static_cast<uint8_t>(i);
    }
    for (size_t i = 0; i < aad.size(); ++i) {
        aad[i] = static_cast<uint8_t>(0xA0 + i);
    }
    refused = granted;
    uint8_t tag_granted[8], tag_refused[8];

    magmamgm_aead(key, granted.data(), 1400, nonce, aad.data(), 20, tag_granted, 1);
    EXPECT_EQ(kglue::Simd().granted, 1u);
    kglue::SetSimdAllowed(false);
    magmamgm_aead(key, refused.data(), 1400, nonce, aad.data(), 20, tag_refused, 1);
    EXPECT_EQ(kglue::Simd().refused, 1u);
    EXPECT_EQ(kglue::Simd().open, 0);

    EXPECT_EQ(granted, refused);
    EXPECT_EQ(std::memcmp(tag_granted, tag_refused, 8), 0);
}

}  // namespace
}  // namespace ktest
