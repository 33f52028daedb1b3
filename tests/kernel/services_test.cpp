// Services of the module frame: the module extension and its locks, memory,
// the saved configuration copy, the clock and the tick counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Device.h"
#include "kernel_test.h"

namespace ktest {
namespace {

class ExtensionTest : public KernelTest {};

TEST_F(ExtensionTest, CreatesAndDestroysItsSixLocks) {
    const size_t locks = kglue::LiveLocks();
    ASSERT_EQ(DRVF_CreateExtension(), 0);
    ASSERT_NE(extension_data, nullptr);
    EXPECT_EQ(kglue::LiveLocks(), locks + 6);
    EXPECT_EQ(extension_data->adapterlist_head, nullptr);
    EXPECT_EQ(extension_data->savedcfg, nullptr);
    DRVF_FreeExtension();
    EXPECT_EQ(extension_data, nullptr);
    EXPECT_EQ(kglue::LiveLocks(), locks);
    DRVF_FreeExtension();  // nothing left to free
}

TEST_F(ExtensionTest, NoExtensionWithoutMemory) {
    kglue::FailNextAllocations(1);
    EXPECT_EQ(DRVF_CreateExtension(), 1);
    EXPECT_EQ(extension_data, nullptr);
    EXPECT_EQ(kglue::LiveLocks(), 0u);
}

TEST_F(ExtensionTest, FilterLocksTakeTheirOwnSlot) {
    ASSERT_EQ(DRVF_CreateExtension(), 0);
    for (uint32_t n = 0; n < FILTER_LOCKS; ++n) {
        DrvFilterLock(n);
        for (uint32_t m = 0; m < FILTER_LOCKS; ++m) {
            EXPECT_EQ(kglue::HeldByThisThread(&extension_data->filterlock[m]), m == n);
        }
        DrvFilterUnLock(n);
        EXPECT_EQ(kglue::LocksHeldByThisThread(), 0u);
    }
    // Lock numbers from 4 on do nothing.
    DrvFilterLock(4);
    DrvFilterLock(0xFFFFFFFF);
    EXPECT_EQ(kglue::LocksHeldByThisThread(), 0u);
    DrvFilterUnLock(4);
    DRVF_FreeExtension();
    // Without an extension nothing is taken either, and the call is reported.
    DrvFilterLock(0);
    EXPECT_EQ(kglue::LocksHeldByThisThread(), 0u);
    DrvFilterUnLock(0);
    EXPECT_EQ(kglue::TakeViolations().size(), 2u);
}

TEST_F(ExtensionTest, Memory) {
    EXPECT_EQ(DrvMemAlloc(0), nullptr);
    void* p = DrvMemAlloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(kglue::Memory().live_bytes, 100u);
    DrvFreeMem(p);
    DrvFreeMem(nullptr);
    kglue::FailNextAllocations(1);
    EXPECT_EQ(DrvMemAlloc(100), nullptr);
}

class SavedConfigTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(DRVF_CreateExtension(), 0);
    }
    void TearDown() override {
        DRVF_FreeExtension();  // frees the copy with the extension
        KernelTest::TearDown();
    }
    static Bytes Saved() {
        const auto* p = static_cast<const uint8_t*>(extension_data->savedcfg);
        return p ? Bytes(p, p + extension_data->savedcfgsize) : Bytes();
    }
};

TEST_F(SavedConfigTest, KeepsACopyOfTheLastBlob) {
    Bytes first = {1, 2, 3};
    EXPECT_EQ(DrvSaveConfig(first.data(), 3), 0);
    first[0] = 9;  // a copy, not the caller's buffer
    EXPECT_EQ(Saved(), (Bytes{1, 2, 3}));
    const Bytes second(5000, 0x77);
    EXPECT_EQ(DrvSaveConfig(second.data(), 5000), 0);
    EXPECT_EQ(Saved(), second);
    EXPECT_EQ(kglue::Memory().live_bytes, sizeof(DrvExtension) + 5000);
    EXPECT_EQ(kglue::Acquisitions(&extension_data->savedcfglock), 2u);
}

// The copy used to be allocated under savedcfglock, where a kernel serves
// only atomic allocations of up to 32 KiB.
TEST_F(SavedConfigTest, ALargeBlobIsCopiedOutsideTheLock) {
    const Bytes blob(64 * 1024, 0x5A);
    EXPECT_EQ(DrvSaveConfig(blob.data(), static_cast<uint32_t>(blob.size())), 0);
    EXPECT_EQ(Saved(), blob);
    const auto large = kglue::LargeAllocations();
    ASSERT_EQ(large.size(), 1u);
    EXPECT_FALSE(large[0].atomic);
}

TEST_F(SavedConfigTest, EmptyOrMissingDataKeepsThePreviousCopy) {
    const Bytes blob = {4, 5};
    DrvSaveConfig(blob.data(), 2);
    EXPECT_EQ(DrvSaveConfig(blob.data(), 0), 0);
    EXPECT_EQ(DrvSaveConfig(nullptr, 2), 0);
    EXPECT_EQ(Saved(), blob);
}

TEST_F(SavedConfigTest, NoMemoryLeavesNoCopy) {
    const Bytes blob = {4, 5};
    DrvSaveConfig(blob.data(), 2);
    kglue::FailNextAllocations(1);
    EXPECT_EQ(DrvSaveConfig(blob.data(), 2), 0);
    EXPECT_EQ(extension_data->savedcfg, nullptr);
    EXPECT_EQ(extension_data->savedcfgsize, 0u);
}

TEST_F(SavedConfigTest, NothingWithoutAnExtension) {
    DRVF_FreeExtension();
    const Bytes blob = {4, 5};
    EXPECT_EQ(DrvSaveConfig(blob.data(), 2), 0);
    EXPECT_EQ(kglue::Memory().live_blocks, 0u);
    ASSERT_EQ(DRVF_CreateExtension(), 0);
}

// The teardown used to free the extension but not the copy it owns.
TEST_F(SavedConfigTest, TeardownFreesTheCopy) {
    const Bytes blob(300, 1);
    DrvSaveConfig(blob.data(), 300);
    DRVF_FreeExtension();
    EXPECT_EQ(kglue::Memory().live_blocks, 0u);
    ASSERT_EQ(DRVF_CreateExtension(), 0);
}

struct FtimeCase {
    int32_t year, month, day, hour, min, sec;
    uint32_t packed;
};

class PackedTimeTest : public ::testing::TestWithParam<FtimeCase> {};

TEST_P(PackedTimeTest, LocalTimeInTheDateTimeLayout) {
    const FtimeCase& c = GetParam();
    kglue::Reset();
    kglue::SetClock(c.year, c.month, c.day, c.hour, c.min, c.sec);
    EXPECT_EQ(DrvGetCurFtime(nullptr), c.packed);
}

// Fields: seconds / 2 (bits 0-4), minutes (5-10), hours (11-15), day
// (16-20), month (21-24), year - 1980 (25-31).
INSTANTIATE_TEST_SUITE_P(Clock, PackedTimeTest,
                         ::testing::Values(FtimeCase{2026, 3, 14, 13, 45, 31,
                                                     (46u << 25) | (3u << 21) | (14u << 16) |
                                                         (13u << 11) | (45u << 5) | 15u},
                                           FtimeCase{1980, 1, 1, 0, 0, 0, (1u << 21) | (1u << 16)},
                                           FtimeCase{2107, 12, 31, 23, 59, 59,
                                                     (127u << 25) | (12u << 21) | (31u << 16) |
                                                         (23u << 11) | (59u << 5) | 29u}),
                         [](const auto& info) {
                             const FtimeCase& c = info.param;
                             char name[32];
                             std::snprintf(name, sizeof(name), "At%04d%02d%02d%02d%02d%02d", c.year,
                                           c.month, c.day, c.hour, c.min, c.sec);
                             return std::string(name);
                         });

TEST(GlueTimeTest, SixtyFourBitTime) {
    kglue::Reset();
    kglue::SetClock(2026, 3, 14, 12, 0, 0);
    int64_t t = 0;
    EXPECT_EQ(DrvGetCurFtime(&t), 0u);
    EXPECT_EQ(t, kglue::Clock().time64);
    EXPECT_EQ(t, 1773489600LL * 1000000000);
}

TEST(TickTest, IncCurtickCountsOne) {
    const int32_t before = curtick;
    INC_CURTICK();
    INC_CURTICK();
    EXPECT_EQ(curtick, before + 2);
    curtick = before;
}

}  // namespace
}  // namespace ktest
