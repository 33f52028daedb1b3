// The relocatable object itself, linked with the user-space glue: it links
// with nothing but the glue's functions, and its exported entry points work
// through that glue. (Built as a non-PIE program: the object uses the kernel
// code model, whose absolute addresses fit a program loaded low.)
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_glue.h"

namespace {

class KernelObjectTest : public ::testing::Test {
protected:
    void SetUp() override { kglue::Reset(); }
    void TearDown() override {
        EXPECT_TRUE(kglue::Violations().empty());
        EXPECT_EQ(kglue::Memory().live_blocks, 0u);
        EXPECT_EQ(kglue::LiveLocks(), 0u);
    }
};

TEST_F(KernelObjectTest, PacketEntriesWithoutBoundAdapters) {
    KernNetDev* dev = kglue::MakeDevice("eth0");
    EXPECT_EQ(Zorv_net_inputoutput(0, nullptr, dev), 0);
    EXPECT_EQ(kglue::Inject(dev, 0, std::vector<uint8_t>(60, 0)), 0);
    EXPECT_EQ(kglue::Inject(dev, 1, std::vector<uint8_t>(60, 0), false), 0);
    Zorv_net_inputoutput_CheckQueue();
    EXPECT_TRUE(kglue::Captured().empty());
}

TEST_F(KernelObjectTest, GlueServices) {
    KernNetDev* dev = nullptr;
    EXPECT_EQ(DRVF_GetVpnNetDevice(nullptr), -1);
    EXPECT_EQ(DRVF_GetVpnNetDevice(&dev), -2);
    EXPECT_EQ(DRVF_IsFilterReady(nullptr), 0);
    EXPECT_EQ(DRVF_BufferToNetPacket(nullptr, "x", 1, 1), nullptr);
    EXPECT_EQ(DRVF_AddCaptiveBrowserTupple(), -1);
    INC_CURTICK();
}

TEST_F(KernelObjectTest, PowerEventsWithoutARegisteredService) {
    // No service process yet: the events are queued, nobody is signalled.
    // The module is not started either, so the event queue's filter lock
    // does not exist: every use of it is reported.
    Zorv_PM_StandByPrepare();
    Zorv_PM_PostStandBy();
    EXPECT_TRUE(kglue::Signals().empty());
    const std::vector<std::string> misuse = kglue::TakeViolations();
    EXPECT_FALSE(misuse.empty());
    for (const std::string& text : misuse) {
        EXPECT_NE(text.find("without the module extension"), std::string::npos) << text;
    }
}

// The guarded-file part starts inert: every guard request answers 1 and
// leaves its record as it was.
TEST_F(KernelObjectTest, GuardRequestsAnswerOneAfterTheStart) {
    EXPECT_EQ(Zorv_FS_init_module(), 1);
    for (uint32_t code = 0; code <= 18; ++code) {
        uint8_t record[32] = {32, 0, 0, 0, static_cast<uint8_t>(code), 0, 0, 0, 5, 0, 0, 0,
                              'a', 'b', 'c', 'd', 'e'};
        uint8_t before[sizeof record];
        std::memcpy(before, record, sizeof record);
        EXPECT_EQ(Zorv_FS_Ioctl(record), 1) << "code " << code;
        EXPECT_EQ(std::memcmp(record, before, sizeof record), 0) << "code " << code;
    }
    EXPECT_EQ(Zorv_FS_FindGuardFile("abcde", 5), nullptr);
    EXPECT_EQ(Zorv_FS_AddGuardFile("abcde", 5, 1), 1);
    Zorv_FS_cleanup_module();
}

}  // namespace
