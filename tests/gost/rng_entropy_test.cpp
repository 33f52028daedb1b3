// Seeding slot 0 in hosted builds, with the system's random source replaced
// by this test's getrandom.

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "gost/zorvrand.h"

namespace source {
enum Mode { Real, Fail, Pattern, InterruptThenPattern };
Mode mode = Real;
int calls = 0;
}  // namespace source

// Pattern: at most 5 bytes of 0xC3 per call, so that the caller must loop.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    ++source::calls;
    switch (source::mode) {
        case source::Fail:
            errno = ENOSYS;
            return -1;
        case source::InterruptThenPattern:
            source::mode = source::Pattern;
            errno = EINTR;
            return -1;
        case source::Pattern: {
            const size_t n = std::min<size_t>(length, 5);
            std::memset(buffer, 0xC3, n);
            return static_cast<ssize_t>(n);
        }
        case source::Real:
            break;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

namespace {

struct Seed {
    uint8_t b[RANDOM_SLOT_SIZE];
    Seed() {
        for (uint32_t i = 0; i < RANDOM_SLOT_SIZE; ++i) {
            b[i] = static_cast<uint8_t>(i * 13 + 5);
        }
    }
};

TEST(SlotZeroSeeding, MixesTheSourceIntoAllSeventyTwoBytes) {
    const Seed seed;
    source::mode = source::Pattern;
    source::calls = 0;
    InitRandomEx(seed.b, 0);
    EXPECT_GE(source::calls, 15);
    for (uint32_t i = 0; i < RANDOM_SLOT_SIZE; ++i) {
        ASSERT_EQ(randombuff[0][i], seed.b[i] ^ 0xC3) << i;
    }
    InitRandomEx(seed.b, 1);
    EXPECT_EQ(std::memcmp(randombuff[1], seed.b, RANDOM_SLOT_SIZE), 0);
    source::mode = source::Real;
}

TEST(SlotZeroSeeding, RetriesAnInterruptedRead) {
    const Seed seed;
    source::mode = source::InterruptThenPattern;
    InitRandomEx(seed.b, 0);
    EXPECT_EQ(randombuff[0][0], seed.b[0] ^ 0xC3);
    EXPECT_EQ(randombuff[0][71], seed.b[71] ^ 0xC3);
    uint8_t out[32];
    EXPECT_EQ(GetRandomEx(out, 32, 0), 0);
    source::mode = source::Real;
}

TEST(SlotZeroSeeding, RefusesToGenerateWithoutTheSource) {
    const Seed seed;
    source::mode = source::Fail;
    InitRandomEx(seed.b, 0);
    uint8_t out[40];
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(GetRandomEx(out, 40, 0), 1);
    for (uint8_t b : out) {
        ASSERT_EQ(b, 0x5A);
    }
    // Other slots are not affected.
    InitRandomEx(seed.b, 2);
    EXPECT_EQ(GetRandomEx(out, 40, 2), 0);
    // A later seeding with the source back works again.
    source::mode = source::Real;
    InitRandomEx(seed.b, 0);
    EXPECT_EQ(GetRandomEx(out, 40, 0), 0);
}

}  // namespace
