// The event queue: 128 entries, pruning after 60 event seconds, the
// signalling policy towards the service, and the power events.
#include <gtest/gtest.h>

#include <thread>

#include "Device.h"
#include "Drv_Stub.h"
#include "Event.h"
#include "kernel_test.h"

namespace ktest {
namespace {

constexpr int32_t kService = 4242;

class EventQueueTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(DRVF_CreateExtension(), 0);
        ASSERT_EQ(DEV_InitRequestEvent(), 0);
        ServiceProcessPID = kService;
    }
    void TearDown() override {
        DEV_FreeRequestEvent();
        DRVF_FreeExtension();
        KernelTest::TearDown();
    }

    static std::vector<int32_t> PopAll() {
        std::vector<int32_t> codes;
        while (int32_t code = DrvPopEvent()) {
            codes.push_back(code);
        }
        return codes;
    }
    static size_t SendSignals() {
        size_t n = 0;
        for (const auto& s : kglue::Signals()) {
            n += s.send;
        }
        return n;
    }
};

TEST_F(EventQueueTest, EventsComeOutOldestFirstAndEachSendSignals) {
    DrvSendEvent(DRV_EVENT_ADAPTER);
    DrvSendEvent(DRV_EVENT_ACCESS_LEVEL);
    DrvSendEvent(DRV_EVENT_KEEPALIVE_LOST);
    const auto signals = kglue::Signals();
    ASSERT_EQ(signals.size(), 3u);
    for (const auto& s : signals) {
        EXPECT_TRUE(s.send);
        EXPECT_EQ(s.pid, kService);
    }
    EXPECT_EQ(PopAll(), (std::vector<int32_t>{4, 10, 11}));
    // Filter lock 3 guarded every operation.
    EXPECT_GE(kglue::Acquisitions(&extension_data->filterlock[FILTER_LOCK_EVENTS]), 7u);
}

TEST_F(EventQueueTest, FullQueueKeepsTheNewest128) {
    for (int32_t i = 1; i <= 129; ++i) {
        DrvSendEvent(i);
    }
    EXPECT_EQ(ClientCfg.eventcount, 128);
    std::vector<int32_t> expected;
    for (int32_t i = 2; i <= 129; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(PopAll(), expected);
}

TEST_F(EventQueueTest, PopSignalsAgainOnlyWhileEventsRemain) {
    EXPECT_EQ(DrvPopEvent(), 0);  // empty: no signal
    EXPECT_TRUE(kglue::Signals().empty());

    DrvSendEvent(DRV_EVENT_ADAPTER);
    DrvSendEvent(DRV_EVENT_DISCONNECTED);
    kglue::ClearSignals();
    EXPECT_EQ(DrvPopEvent(), DRV_EVENT_ADAPTER);  // one left: signal
    EXPECT_EQ(SendSignals(), 1u);
    EXPECT_EQ(DrvPopEvent(), DRV_EVENT_DISCONNECTED);  // the last: no signal
    EXPECT_EQ(SendSignals(), 1u);
}

TEST_F(EventQueueTest, SendingCodeZeroOnlyPrunes) {
    DrvSendEvent(DRV_EVENT_ADAPTER);
    kglue::AdvanceClock(61);
    kglue::ClearSignals();
    DrvSendEvent(DRV_EVENT_NONE);
    EXPECT_EQ(ClientCfg.eventcount, 0);
    EXPECT_TRUE(kglue::Signals().empty());
}

TEST_F(EventQueueTest, EventsOlderThan60SecondsAreForgotten) {
    DrvSendEvent(1);  // t
    kglue::AdvanceClock(1);
    DrvSendEvent(3);  // t + 1
    kglue::AdvanceClock(60);
    // Now t + 61: the first is 61 s old, the second exactly 60.
    EXPECT_EQ(PopAll(), (std::vector<int32_t>{3}));
}

TEST_F(EventQueueTest, PruningAcrossMonthAndYearEnds) {
    // Event seconds count every month as 31 days and every year as 366: at a
    // month end the count jumps ahead, at a year end it falls back (like a
    // clock set back). Either way the events queued just before are dropped
    // early; none is ever kept longer than 60 s.
    kglue::SetClock(2026, 2, 28, 23, 59, 30);
    DrvSendEvent(1);
    kglue::AdvanceClock(40);  // 2026-03-01 00:00:10
    DrvSendEvent(3);
    EXPECT_EQ(PopAll(), (std::vector<int32_t>{3}));

    kglue::SetClock(2026, 12, 31, 23, 59, 50);
    DrvSendEvent(4);
    kglue::AdvanceClock(59);
    DrvSendEvent(5);
    EXPECT_EQ(PopAll(), (std::vector<int32_t>{5}));
}

TEST_F(EventQueueTest, ClockSetBackByAMinutePrunesEverything) {
    DrvSendEvent(1);
    DrvSendEvent(3);
    kglue::AdvanceClock(-60);
    EXPECT_EQ(DrvPopEvent(), 0);
    EXPECT_EQ(ClientCfg.eventcount, 0);
}

TEST_F(EventQueueTest, FailedSignalForgetsTheServiceAndItsEvents) {
    DrvSendEvent(DRV_EVENT_ADAPTER);
    kglue::FailSignals(true);
    DrvSendEvent(DRV_EVENT_ACCESS_LEVEL);
    EXPECT_EQ(ServiceProcessPID, 0);
    EXPECT_EQ(ClientCfg.eventcount, 0);
    EXPECT_EQ(DEV_SetRequestEventCode(1), 0);  // pid 0: nothing to signal
}

// The core used to hand the glue whatever pid it had, 0 included (and a
// negative pid would address a process group): it never signals such a pid.
TEST_F(EventQueueTest, NoSignalForAPidOfZeroOrBelow) {
    for (int32_t pid : {0, -1, -4242}) {
        ServiceProcessPID = pid;
        DrvSendEvent(DRV_EVENT_ADAPTER);
        DrvConfirmEvent();
        EXPECT_EQ(EVT_SendEvent(pid), 0);
        EXPECT_EQ(EVT_ClearEvent(pid), 0);
        EXPECT_EQ(ServiceProcessPID, pid);
    }
    EXPECT_TRUE(kglue::Signals().empty());
    // The events wait for a service to register and fetch them.
    EXPECT_EQ(ClientCfg.eventcount, 3);
    ServiceProcessPID = kService;
    DrvConfirmEvent();
    ASSERT_EQ(kglue::Signals().size(), 2u);
    EXPECT_FALSE(kglue::Signals()[0].send);
    EXPECT_TRUE(kglue::Signals()[1].send);
    EXPECT_EQ(PopAll(), (std::vector<int32_t>{4, 4, 4}));
}

TEST_F(EventQueueTest, ConfirmWithdrawsAndSignalsAgainWhileEventsRemain) {
    DrvConfirmEvent();
    ASSERT_EQ(kglue::Signals().size(), 1u);
    EXPECT_FALSE(kglue::Signals()[0].send);

    DrvSendEvent(DRV_EVENT_ADAPTER);
    kglue::ClearSignals();
    DrvConfirmEvent();
    const auto signals = kglue::Signals();
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_FALSE(signals[0].send);
    EXPECT_TRUE(signals[1].send);

    kglue::AdvanceClock(61);  // pruned by the confirm itself
    kglue::ClearSignals();
    DrvConfirmEvent();
    EXPECT_EQ(kglue::Signals().size(), 1u);
}

TEST_F(EventQueueTest, StandbyAndResumeReplaceTheQueue) {
    DrvSendEvent(DRV_EVENT_ADAPTER);
    DrvSendEvent(DRV_EVENT_ACCESS_LEVEL);
    Zorv_PM_StandByPrepare();
    EXPECT_EQ(PopAll(), (std::vector<int32_t>{DRV_EVENT_STANDBY}));
    DrvSendEvent(DRV_EVENT_ADAPTER);
    Zorv_PM_PostStandBy();
    EXPECT_EQ(PopAll(), (std::vector<int32_t>{DRV_EVENT_RESUME}));
}

TEST_F(EventQueueTest, RemoveAllEmptiesTheQueue) {
    DrvSendEvent(DRV_EVENT_ADAPTER);
    DrvRemoveAllEvents();
    EXPECT_EQ(DrvPopEvent(), 0);
}

TEST_F(EventQueueTest, SignalsAreSerialisedUnderTheirOwnLock) {
    const uint64_t before = kglue::Acquisitions(&SendEventSpinLock);
    DrvSendEvent(DRV_EVENT_ADAPTER);
    DrvConfirmEvent();
    EXPECT_EQ(kglue::Acquisitions(&SendEventSpinLock), before + 3);
}

TEST_F(EventQueueTest, ConcurrentSendersAndOneFetcherLoseNothing) {
    constexpr int kSenders = 4;
    constexpr int kEach = 30;  // 120 in all: within the queue's capacity
    std::vector<std::thread> senders;
    std::vector<int32_t> fetched;
    std::atomic<int> running{kSenders};
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                DrvSendEvent(100 * (t + 1) + i);
            }
            --running;
        });
    }
    while (running.load() > 0) {
        if (int32_t code = DrvPopEvent()) {
            fetched.push_back(code);
        }
    }
    for (auto& s : senders) {
        s.join();
    }
    while (int32_t code = DrvPopEvent()) {
        fetched.push_back(code);
    }
    ASSERT_EQ(fetched.size(), static_cast<size_t>(kSenders * kEach));
    // Each sender's events keep their order.
    for (int t = 0; t < kSenders; ++t) {
        int next = 0;
        for (int32_t code : fetched) {
            if (code / 100 == t + 1) {
                EXPECT_EQ(code % 100, next++);
            }
        }
    }
}

TEST(EventTimeTest, EventSecondsFromTheClockParts) {
    kglue::Reset();
    kglue::SetClock(2026, 3, 14, 13, 45, 31);
    EXPECT_EQ(DEV_GetRequestEventTimeSec(),
              ((((2026LL * 366 + 3 * 31 + 14) * 24 + 13) * 60 + 45) * 60 + 31));
    kglue::SetClock(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(DEV_GetRequestEventTimeSec(), (((1970LL * 366 + 31 + 1) * 24) * 60) * 60);
}

class EventSignalSetupTest : public KernelTest {};

TEST_F(EventSignalSetupTest, FailedPreparationForgetsThePid) {
    ServiceProcessPID = kService;
    kglue::FailRegistration(kglue::Reg::Event, 5);
    EXPECT_EQ(DEV_InitRequestEvent(), 1);
    EXPECT_EQ(ServiceProcessPID, 0);
    EXPECT_FALSE(kglue::Registered(kglue::Reg::Event).active);
    // Not prepared: a signal fails rather than reaching the glue.
    EXPECT_EQ(EVT_SendEvent(kService), 1);
    EXPECT_EQ(DEV_FreeRequestEvent(), 0);
    EXPECT_EQ(kglue::Registered(kglue::Reg::Event).unregister_calls, 0);
    EXPECT_TRUE(kglue::Signals().empty());
}

TEST_F(EventSignalSetupTest, PrepareAndEnd) {
    const size_t locks = kglue::LiveLocks();
    EXPECT_EQ(DEV_InitRequestEvent(), 0);
    EXPECT_TRUE(kglue::Registered(kglue::Reg::Event).active);
    EXPECT_EQ(kglue::LiveLocks(), locks + 1);
    EXPECT_EQ(DEV_FreeRequestEvent(), 0);
    EXPECT_FALSE(kglue::Registered(kglue::Reg::Event).active);
    EXPECT_EQ(kglue::LiveLocks(), locks);
}

TEST_F(EventSignalSetupTest, QueueWithoutTheExtensionWorksAndIsReported) {
    // Before the module extension exists the queue runs without filter lock
    // 3: it still works, and every unprotected use is reported.
    ASSERT_EQ(DEV_InitRequestEvent(), 0);
    ServiceProcessPID = kService;
    DrvSendEvent(DRV_EVENT_ADAPTER);
    EXPECT_EQ(DrvPopEvent(), DRV_EVENT_ADAPTER);
    DEV_FreeRequestEvent();
    const std::vector<std::string> misuse = kglue::TakeViolations();
    ASSERT_EQ(misuse.size(), 4u);  // lock and unlock, for the send and the pop
    EXPECT_NE(misuse[0].find("DrvFilterLock(3) without the module extension"), std::string::npos)
        << misuse[0];
    EXPECT_NE(misuse[1].find("DrvFilterUnLock(3) without the module extension"),
              std::string::npos)
        << misuse[1];
}

}  // namespace
}  // namespace ktest
