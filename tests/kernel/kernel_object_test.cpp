// The relocatable object itself, linked with the user-space glue: it links
// with nothing but the glue's functions, and its exported entry points work
// through that glue. (Built as a non-PIE program: the object uses the kernel
// code model, whose absolute addresses fit a program loaded low.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control_request.h"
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

TEST_F(KernelObjectTest, PowerEventsBeforeTheStartAreDroppedAndQueuedAfterIt) {
    // Not started: no event queue, no lock to keep it under, nobody to tell.
    // The events are dropped without touching either (TearDown checks that
    // no lock was misused).
    Zorv_PM_StandByPrepare();
    Zorv_PM_PostStandBy();
    EXPECT_TRUE(kglue::Signals().empty());
    EXPECT_TRUE(kglue::Violations().empty());

    // Started: a power event replaces whatever was queued.
    ASSERT_EQ(Zorv_init_module(), 0);
    Zorv_PM_StandByPrepare();
    Zorv_PM_PostStandBy();
    ktest::Bytes pop(8, 0xEE);
    ASSERT_EQ(ktest::FrameRequest(0x31, pop), 0);
    EXPECT_EQ(ktest::Le32(pop, 4), 6u) << "resumed";
    ASSERT_EQ(ktest::FrameRequest(0x31, pop), 0);
    EXPECT_EQ(ktest::Le32(pop, 4), 0u) << "the standby event went with the queue";
    Zorv_cleanup_module();
}

// Load, bind, control requests, frames, ticks and unload, through the
// exported entries only.
TEST_F(KernelObjectTest, ModuleLifeThroughTheExportedEntries) {
    using ktest::Bytes;
    ASSERT_EQ(Zorv_init_module(), 0);
    KernNetDev* dev = kglue::MakeDevice("eth0");
    const uint8_t mac[6] = {0x02, 1, 2, 3, 4, 5};
    ASSERT_NE(Zorv_DEVN_BindAdapter(dev, "eth0", 0, 6, mac, 1500), nullptr);
    EXPECT_NE(Zorv_NETDEV_getaddinfo(dev), nullptr);

    Bytes text_len(8, 0);
    ASSERT_EQ(ktest::FrameRequest(0x3A, text_len), 0);
    Bytes text(ktest::Le32(text_len, 4) + 1, 0xEE);
    ASSERT_EQ(ktest::FrameRequest(0x3B, text), 0);
    EXPECT_NE(std::string(reinterpret_cast<char*>(text.data())).find("ad_name: eth0"),
              std::string::npos);

    const ktest::FilterAnswer info = ktest::FilterRequest(0, {}, 88);
    EXPECT_EQ(info.ret, 112);
    EXPECT_EQ(ktest::Le32(info.data, 20), 1u);  // one filter adapter
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data.data() + 24)),
              "1.0 Oct 22 2026 15:05:32");
    EXPECT_EQ(ktest::FilterRequest(34, ktest::Le32Bytes({0x11})).state, 2);

    // An IPv4 frame passes, an IPv6 frame is dropped.
    Bytes v4(14 + 20, 0);
    std::memcpy(v4.data(), mac, 6);
    v4[12] = 0x08;
    // 45 00 0014 0000 0000 40 00 csum, addresses 0: a whole, sound header.
    v4[14] = 0x45;
    v4[17] = 20;
    v4[22] = 64;
    v4[24] = 0x7A;
    v4[25] = 0xEB;
    Bytes v6 = v4;
    v6[12] = 0x86;
    v6[13] = 0xDD;
    EXPECT_EQ(kglue::Inject(dev, 0, v4), 0);
    EXPECT_EQ(kglue::Inject(dev, 1, v6), 1);

    for (int i = 0; i < 5; ++i) {
        Zorv_DEV_NetTimerCallback();
    }
    Zorv_DEVN_ChangeDOWNAdapter(dev, nullptr);
    EXPECT_EQ(kglue::Inject(dev, 0, v4), 2);
    Zorv_DEVN_ChangeUPAdapter(dev, nullptr);
    Zorv_DEVN_UnBindAdapter(dev, nullptr);
    EXPECT_EQ(Zorv_NETDEV_getaddinfo(dev), nullptr);
    Zorv_cleanup_module();
    EXPECT_FALSE(kglue::Registered(kglue::Reg::Hooks).active);
    EXPECT_FALSE(kglue::Registered(kglue::Reg::Timer).active);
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
