// Load, teardown and the timer entry of the module; the module settings and
// the seed of the random generator's slot 0.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "Device.h"
#include "DrvSettings.h"
#include "Drv_Stub.h"
#include "NFFilter.h"
#include "cli_client.h"
#include "cli_core.h"
#include "cli_filt.h"
#include "cli_vmem.h"
#include "entropy.h"
#include "gost/uzmake.h"
#include "gost/zorvrand.h"
#include "kernel_test.h"

namespace ktest {
namespace {

constexpr const char* kLoading = "ZORVNFFLT: init_module: Filter driver loading...";
constexpr const char* kLoaded = "ZORVNFFLT: init_module: Filter driver loaded";
constexpr const char* kUnloading = "ZORVNFFLT: cleanup_module: Filter driver unloading...";
constexpr const char* kUnloaded = "ZORVNFFLT: cleanup_module: Filter driver unloaded";

// Compares whole lines, so a message with anything added before or after it does not count.
bool Logged(const std::string& text) {
    const auto lines = kglue::PrintkLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool AnyRegistrationActive() {
    for (kglue::Reg r : {kglue::Reg::Hooks, kglue::Reg::DeviceNotifier, kglue::Reg::PmNotifier,
                         kglue::Reg::Device, kglue::Reg::Event, kglue::Reg::Timer}) {
        if (kglue::Registered(r).active) {
            return true;
        }
    }
    return false;
}

using ModuleTest = KernelTest;

TEST_F(ModuleTest, LoadRegistersEverythingAndTeardownUndoesIt) {
    // Called directly instead of through LoadModule, so the fixture does not consider the module
    // loaded and its teardown will not run the cleanup a second time.
    ASSERT_EQ(Zorv_init_module(), 0);
    EXPECT_EQ(kglue::PrintkLines().front(), kLoading);
    EXPECT_TRUE(Logged(kLoaded));
    EXPECT_EQ(FilterStarted, 1);
    EXPECT_EQ(CLI_FilterStarted, 1);
    EXPECT_EQ(kglue::Registered(kglue::Reg::Device).argument, 0x20000u);
    EXPECT_EQ(kglue::Registered(kglue::Reg::Timer).argument, 55u);
    for (kglue::Reg r : {kglue::Reg::Hooks, kglue::Reg::DeviceNotifier, kglue::Reg::PmNotifier,
                         kglue::Reg::Device, kglue::Reg::Event, kglue::Reg::Timer}) {
        EXPECT_TRUE(kglue::Registered(r).active) << static_cast<int>(r);
    }
    EXPECT_EQ(client.session_end_tick, -1);
    EXPECT_EQ(client.stats[0].address, 0xFFFFFFFFu);
    EXPECT_EQ(client.stats[0].kind, ADDR_KIND_BROADCAST);
    EXPECT_NE(vmeminfo, nullptr);

    Zorv_cleanup_module();
    EXPECT_TRUE(Logged(kUnloading));
    // The unloading must finish before this line is logged, so it is required to be the last one
    // and not merely present.
    EXPECT_EQ(kglue::PrintkLines().back(), kUnloaded);
    EXPECT_FALSE(AnyRegistrationActive());
    EXPECT_EQ(FilterStarted, 0);
    EXPECT_EQ(CLI_FilterStarted, 0);
    EXPECT_EQ(extension_data, nullptr);
    EXPECT_EQ(vmeminfo, nullptr);
}

TEST_F(ModuleTest, LoadsAgainAfterATeardown) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Zorv_DriverEntry(), 0);
        EXPECT_EQ(FilterStarted, 1);
        // Bound without AddAdapter, because the unload below unbinds it and the fixture's list
        // would keep a stale pointer. An adapter count of 1 in the second round shows that nothing
        // was left from the first.
        AdapterListEntry* eth0 = BindTestAdapter("eth0", AD_TYPE_ETHERNET);
        ASSERT_NE(eth0, nullptr);
        EXPECT_EQ(numadapters, 1);
        Zorv_DriverUnload();  // unbinds what is still bound
        EXPECT_EQ(FilterStarted, 0);
    }
}

// A failure injected at one step of the start: the result, both log lines,
// what the teardown leaves behind (nothing), and a clean later load.
struct LoadFailure {
    const char* name;
    std::function<void()> inject;
    // Separates the two kinds of failure: the failed allocations leave the filter core stopped,
    // while a failed device or event registration comes when it is already running, so the cleanup
    // has to stop it.
    bool filter_started;  // after the failed start
};

class LoadFailureTest : public KernelTest, public ::testing::WithParamInterface<LoadFailure> {};

// A step is recognised by the size it asks for. Every allocation of that size fails until the hook
// is cleared.
void FailAllocationOfSize(size_t size) {
    kglue::FailAllocations([size](size_t s, uint64_t) { return s == size; });
}

TEST_P(LoadFailureTest, FailsUnwindsAndLoadsAgain) {
    const LoadFailure& c = GetParam();
    c.inject();
    // The start reports 1 whatever the cause; the injected registration code 5 does not come
    // through. Both log lines appear even so, which means the second one is no sign of success.
    EXPECT_EQ(Zorv_init_module(), 1);
    EXPECT_TRUE(Logged(kLoading));
    EXPECT_TRUE(Logged(kLoaded));
    EXPECT_EQ(FilterStarted, c.filter_started ? 1 : 0);
    EXPECT_EQ(CLI_FilterStarted, c.filter_started ? 1 : 0);

    // A failed start does not undo itself, as the cases with a running filter core show. The
    // cleanup must therefore cope with any partly completed start and bring the blocks and locks
    // back to zero.
    Zorv_cleanup_module();
    EXPECT_FALSE(AnyRegistrationActive());
    EXPECT_EQ(kglue::Memory().live_blocks, 0u);
    EXPECT_EQ(kglue::LiveLocks(), 0u);
    EXPECT_EQ(CLI_FilterStarted, 0);

    // Clears each kind of injection, because the test does not know which one its case used. The
    // load that follows must then succeed in the same process.
    kglue::FailAllocations(nullptr);
    kglue::FailRegistration(kglue::Reg::Device, 0);
    kglue::FailRegistration(kglue::Reg::Event, 0);
    ASSERT_EQ(Zorv_init_module(), 0);
    EXPECT_EQ(FilterStarted, 1);
    EXPECT_EQ(client.stats[0].kind, ADDR_KIND_BROADCAST);
    Zorv_cleanup_module();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LoadFailureTest,
    ::testing::Values(
        LoadFailure{"Extension", [] { FailAllocationOfSize(sizeof(DrvExtension)); }, false},
        LoadFailure{"FrameBlock", [] { FailAllocationOfSize(CLI_FRAME_BLOCK_SIZE); }, false},
        LoadFailure{"Compbuf", [] { FailAllocationOfSize(FILTER_COMPBUF_SIZE); }, false},
        LoadFailure{"Compack", [] { FailAllocationOfSize(FILTER_COMPACK_SIZE); }, false},
        LoadFailure{"Proxypack", [] { FailAllocationOfSize(FILTER_PROXYPACK_SIZE); }, false},
        LoadFailure{"Pool", [] { FailAllocationOfSize(sizeof(VMemInfo) + VMEM_POOL_BYTES); },
                    false},
        LoadFailure{"Device", [] { kglue::FailRegistration(kglue::Reg::Device, 5); }, true},
        LoadFailure{"EventSignal", [] { kglue::FailRegistration(kglue::Reg::Event, 5); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleTest, UncheckedRegistrationsThatFailAreNotUndone) {
    for (kglue::Reg r : {kglue::Reg::Hooks, kglue::Reg::DeviceNotifier, kglue::Reg::PmNotifier,
                         kglue::Reg::Timer}) {
        // These four registrations do not affect the result of the start, but the module must
        // remember which of them failed: the cleanup may deregister only what was registered.
        kglue::FailRegistration(r, 1);
    }
    EXPECT_EQ(Zorv_init_module(), 0);
    Zorv_cleanup_module();
    for (kglue::Reg r : {kglue::Reg::Hooks, kglue::Reg::DeviceNotifier, kglue::Reg::PmNotifier,
                         kglue::Reg::Timer}) {
        EXPECT_EQ(kglue::Registered(r).unregister_calls, 0) << static_cast<int>(r);
    }
    // The glue records a deregistration without a registration as misuse;
    // the fixture's check finds none.
}

TEST_F(ModuleTest, FilterStartTwiceChangesNothing) {
    LoadModule();
    // A marker value: a second start that initialised the client state again would wipe it,
    // whereas the return value 1 alone could not tell the difference.
    client.syn_counter = 9;
    EXPECT_EQ(FilterStart(), 1);
    EXPECT_EQ(client.syn_counter, 9);
    EXPECT_EQ(CLI_FilterStarted, 1);
}

TEST_F(ModuleTest, TimerTicksAndSendsQueuedFrames) {
    LoadModule();
    AdapterListEntry* eth0 = AddAdapter("eth0");
    Produce(eth0, PORT_SIDE_NETWORK, EthernetFrame(Bytes(6, 0xAA), Bytes(6, 0xBB), 0x0800,
                                                   Ipv4Udp(0x0A000001, 0x0A000002, 1, 2, {})));
    // Producing a frame only queues it. It reaches the glue on the next timer call, which also
    // advances the tick; the second call advances it again with nothing left to send.
    EXPECT_EQ(kglue::CapturedCount(), 0u);
    Zorv_DEV_NetTimerCallback();
    EXPECT_EQ(curtick, 1);
    EXPECT_EQ(kglue::CapturedCount(), 1u);
    Zorv_DEV_NetTimerCallback();
    EXPECT_EQ(curtick, 2);
}

TEST_F(ModuleTest, AnOverlappingTimerCallLeavesCurtickAlone) {
    LoadModule();
    AdapterListEntry* eth0 = AddAdapter("eth0");
    int nested_calls = 0;
    // Starts at -1 so that the expected 0 proves the nested call really ran and left the tick
    // unchanged.
    int32_t tick_inside = -1;
    // The hook runs inside the first timer call, at the moment it hands over the frame, which
    // makes the overlap deterministic without a second thread.
    kglue::OnQueue([&](const kglue::Frame&) {
        ++nested_calls;
        const int32_t before = curtick;
        Zorv_DEV_NetTimerCallback();  // arrives while the first run still sends
        tick_inside = curtick - before;
    });
    Produce(eth0, PORT_SIDE_NETWORK, EthernetFrame(Bytes(6, 0xAA), Bytes(6, 0xBB), 0x0800,
                                                   Ipv4Udp(0x0A000001, 0x0A000002, 1, 2, {})));
    Zorv_DEV_NetTimerCallback();
    // The hook captures locals by reference, so it has to be gone before the test returns and the
    // fixture's teardown uses the glue again.
    kglue::OnQueue(nullptr);
    EXPECT_EQ(nested_calls, 1);
    EXPECT_EQ(tick_inside, 0);
    EXPECT_EQ(curtick, 1);
    // The outer call must release its busy mark on the way out, or later timer calls would be
    // taken for overlapping ones.
    EXPECT_EQ(DEV_NetTimerCallback_Started, 0);
}

TEST_F(ModuleTest, TimerDoesNothingWhileTheFilterCoreIsStopped) {
    Zorv_DEV_NetTimerCallback();
    EXPECT_EQ(curtick, 0);
}

// ---- slot 0's seed

// The first 72 bytes of the expanded f2009uz table, each 64-bit word XOR the
// harness clock, XOR the entropy pattern when given.
Bytes ExpectedSeed(const Bytes& entropy) {
    static uint32_t table[GOST_ROUND_TABLE_WORDS];
    MAKEUZ4K(table, f2009uz_v);
    Bytes seed(72);
    std::memcpy(seed.data(), table, 72);
    const uint64_t clock = static_cast<uint64_t>(kglue::Clock().time64);
    for (size_t i = 0; i < 72; ++i) {
        // Takes the clock's bytes lowest first and repeats them every eight: byte 0 gets bits 0 to
        // 7, and byte 9 gets bits 8 to 15.
        seed[i] ^= static_cast<uint8_t>(clock >> (8 * (i % 8)));
        if (!entropy.empty()) {
            // A pattern shorter than the seed repeats: with the five bytes used below, seed byte 7
            // takes pattern byte 2, which is 0x33.
            seed[i] ^= entropy[i % entropy.size()];
        }
    }
    return seed;
}

constexpr const char* kNoEntropy =
    "ZORVNFFLT: FilterStart: no entropy from the glue, random generator seeded from the clock "
    "only";

TEST_F(ModuleTest, SlotZeroSeedMixesTheGluesEntropyIntoTableAndClock) {
    const Bytes pattern = {0x11, 0x22, 0x33, 0x44, 0x55};
    // Set before the load, because the start draws the entropy, and exactly once. The expected
    // seed is computed afterwards, which relies on the harness clock showing the same time as
    // during the load.
    kglue::SetEntropy(pattern);
    LoadModule();
    EXPECT_EQ(Bytes(randombuff[0], randombuff[0] + 72), ExpectedSeed(pattern));
    EXPECT_EQ(kglue::EntropyCalls(), 1u);
    EXPECT_FALSE(Logged(kNoEntropy));
}

TEST_F(ModuleTest, WithoutEntropyTheStartSaysSo) {
    kglue::SetEntropyAvailable(false);
    // Missing entropy does not fail the start; the seed is then the table and clock alone, and the
    // log line is what makes the difference visible.
    LoadModule();
    EXPECT_EQ(Bytes(randombuff[0], randombuff[0] + 72), ExpectedSeed({}));
    EXPECT_TRUE(Logged(kNoEntropy));
}

// ---- module settings

class SettingsTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        Zorv_GetModuleSettings(&saved_);
    }
    void TearDown() override {
        // The base teardown comes first because it unloads the module, and settings are refused
        // while it runs. Restoring them matters since they outlive the test and would carry over
        // into the next one.
        KernelTest::TearDown();
        ASSERT_EQ(Zorv_SetModuleSettings(&saved_), 0);
    }
    ZorvModuleSettings saved_{};
};

TEST_F(SettingsTest, ReplacedOnlyBeforeTheStartAndOnlyWhatTheGlueKnows) {
    ZorvModuleSettings s{};
    Zorv_GetModuleSettings(&s);
    EXPECT_EQ(s.size, sizeof(ZorvModuleSettings));
    std::memset(s.reseed_key, 0x5C, sizeof(s.reseed_key));

    EXPECT_EQ(Zorv_SetModuleSettings(nullptr), 1);
    ZorvModuleSettings bad = s;
    // 35 bytes, one less than the size field and the 32-byte key need together. A size larger than
    // the structure is refused as well, since it would announce fields this glue does not know.
    bad.size = sizeof(uint32_t) + 31;  // does not cover the key
    EXPECT_EQ(Zorv_SetModuleSettings(&bad), 1);
    bad.size = sizeof(ZorvModuleSettings) + 1;
    EXPECT_EQ(Zorv_SetModuleSettings(&bad), 1);

    LoadModule();
    EXPECT_EQ(Zorv_SetModuleSettings(&s), 1) << "never while the module runs";
    // The refusal must also leave the settings as they were, so the marker byte must not have
    // reached the key.
    EXPECT_NE(DrvSettings.reseed_key[0], 0x5C);
    UnloadModule();

    EXPECT_EQ(Zorv_SetModuleSettings(&s), 0);
    EXPECT_EQ(Bytes(DrvSettings.reseed_key, DrvSettings.reseed_key + 32), Bytes(32, 0x5C));
}

}  // namespace
}  // namespace ktest
