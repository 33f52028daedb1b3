// The freestanding build of the library, run in user space with the test as
// its glue: both MGM paths, and slot 0 taking its seed as given.

#include <gtest/gtest.h>

#include <cstring>

#include "gost/magmamgm.h"
#include "gost/zorvrand.h"
#include "mgm_library_seal.h"

namespace {
int grant = 0;
int open_sections = 0;
}  // namespace

extern "C" int KERN_fpu_try_begin(void) {
    open_sections += grant;
    return grant;
}

extern "C" void KERN_fpu_end(void) {
    --open_sections;
}

namespace {

using mgm_ref::library_seal;

TEST(FreestandingBuild, MgmTablePath) {
    grant = 0;
    mgm_ref::check_examples(library_seal);
}

TEST(FreestandingBuild, MgmFastPath) {
    if (!magma_support_fast_MGM()) {
        GTEST_SKIP() << "processor lacks SSSE3 or PCLMULQDQ";
    }
    grant = 1;
    mgm_ref::check_examples(library_seal);
    EXPECT_EQ(open_sections, 0);
}

// The kernel core seeds slot 0 itself and reseeds it on request; the
// freestanding build mixes nothing in.
TEST(FreestandingBuild, SlotZeroTakesTheSeedAsGiven) {
    uint8_t seed[RANDOM_SLOT_SIZE];
    for (uint32_t i = 0; i < RANDOM_SLOT_SIZE; ++i) {
        seed[i] = static_cast<uint8_t>(3 * i + 1);
    }
    InitRandomEx(seed, 0);
    EXPECT_EQ(std::memcmp(randombuff[0], seed, sizeof seed), 0);
    uint8_t a[32], b[32];
    ASSERT_EQ(GetRandomEx(a, 32, 0), 0);
    InitRandomEx(seed, 0);
    ASSERT_EQ(GetRandomEx(b, 32, 0), 0);
    EXPECT_EQ(std::memcmp(a, b, 32), 0);
}

}  // namespace
