// The timer service on a clock the tests move by hand, and the clock helpers.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "test_support.h"
#include "utils/utl_timer.h"

namespace {

using zorv_test::monotonic_ms;

constexpr uint64_t kStart = 1'000'000;
std::atomic<uint64_t> fake_now{kStart};

uint64_t fake_clock() {
    return fake_now.load();
}

struct Firing {
    uint64_t arg;
    uint64_t id;
    uint64_t at;
};

// What the callbacks saw, and what they answer (by user argument).
struct Recorder {
    std::mutex mutex;
    std::condition_variable fired;
    std::vector<Firing> firings;
    std::map<uint64_t, int32_t> results;

    void clear() {
        std::lock_guard lock(mutex);
        firings.clear();
        results.clear();
    }
    std::vector<Firing> all() {
        std::lock_guard lock(mutex);
        return firings;
    }
    std::vector<uint64_t> ids_of(uint64_t arg) {
        std::vector<uint64_t> ids;
        for (const Firing& f : all()) {
            if (f.arg == arg)
                ids.push_back(f.id);
        }
        return ids;
    }
    size_t count_of(uint64_t arg) { return ids_of(arg).size(); }
    // Waits in real time until `n` firings have been seen.
    bool wait_for(size_t n) {
        std::unique_lock lock(mutex);
        return fired.wait_for(lock, std::chrono::seconds(5), [&] { return firings.size() >= n; });
    }
};

Recorder recorder;

int32_t record(uint64_t arg, uint64_t id) {
    std::lock_guard lock(recorder.mutex);
    recorder.firings.push_back({arg, id, fake_now.load()});
    recorder.fired.notify_all();
    auto it = recorder.results.find(arg);
    return it != recorder.results.end() ? it->second : 0;
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.clear();
        fake_now = kStart;
        utl_tmr_SetClock(fake_clock);
        ASSERT_EQ(utl_tmr_InitTimer(), 0);
    }
    void TearDown() override {
        utl_tmr_DestroyTimer();
        utl_tmr_SetClock(nullptr);
    }

    // Moves the clock to kStart + t and lets the worker serve what is due.
    static void At(uint64_t t) {
        fake_now = kStart + t;
        ASSERT_EQ(utl_tmr_WaitIdle(5000), 0) << "worker did not settle at +" << t;
    }

    static uint32_t Active() {
        uint32_t active = 0;
        EXPECT_EQ(utl_tmr_GetTimersInfo(&active, nullptr, nullptr), 0);
        return active;
    }
};

TEST_F(TimerTest, ShortPeriodIsRaisedToTenButTheFirstDueTimeUsesThePeriodAsPassed) {
    const uint64_t id = utl_tmr_AddTimerEx(5, record, 1, -1, 0);
    ASSERT_NE(id, 0u);
    At(5);  // due at +5, fires once the clock is past it
    EXPECT_EQ(recorder.count_of(1), 0u);
    At(6);
    EXPECT_EQ(recorder.count_of(1), 1u);
    At(16);  // next due at +6 + 10
    EXPECT_EQ(recorder.count_of(1), 1u);
    At(17);
    EXPECT_EQ(recorder.ids_of(1), (std::vector<uint64_t>{id, id}));
}

TEST_F(TimerTest, RepeatTwoFiresThreeTimesTheLastWithIdZero) {
    const uint64_t id = utl_tmr_AddTimerEx(100, record, 7, 2, 0);
    At(101);
    At(202);
    EXPECT_EQ(Active(), 1u);
    At(303);
    At(1000);
    EXPECT_EQ(recorder.ids_of(7), (std::vector<uint64_t>{id, id, 0}));
    EXPECT_EQ(Active(), 0u);
}

TEST_F(TimerTest, StartNowIsDueAtOnceAndRepeatZeroFiresOnce) {
    utl_tmr_AddTimerEx(1000, record, 3, 0, 1);
    At(1);
    At(5000);
    EXPECT_EQ(recorder.ids_of(3), (std::vector<uint64_t>{0}));
}

TEST_F(TimerTest, TimersFireInDueOrderAndEqualDueTimesFavourTheLaterEntry) {
    utl_tmr_AddTimerEx(300, record, 1, 0, 0);
    utl_tmr_AddTimerEx(50, record, 2, 0, 0);
    utl_tmr_AddTimerEx(50, record, 3, 0, 0);
    At(400);
    std::vector<uint64_t> order;
    for (const Firing& f : recorder.all())
        order.push_back(f.arg);
    EXPECT_EQ(order, (std::vector<uint64_t>{3, 2, 1}));
}

TEST_F(TimerTest, SuspendTwiceResumeOnceFiresOnePeriodAfterTheResume) {
    const uint64_t id = utl_tmr_AddTimerEx(100, record, 1, -1, 0);
    EXPECT_EQ(utl_tmr_SuspendTimer(id), 0);
    EXPECT_EQ(utl_tmr_SuspendTimer(id), 0);
    At(500);
    EXPECT_EQ(recorder.count_of(1), 0u);
    EXPECT_EQ(utl_tmr_ResumeTimer(id), 0);  // count back to 0, due at +600
    At(600);
    EXPECT_EQ(recorder.count_of(1), 0u);
    At(601);
    EXPECT_EQ(recorder.count_of(1), 1u);

    EXPECT_EQ(utl_tmr_ResumeTimer(id), 0);  // not suspended: nothing changes
    At(701);
    EXPECT_EQ(recorder.count_of(1), 1u);
    At(702);
    EXPECT_EQ(recorder.count_of(1), 2u);
}

TEST_F(TimerTest, UnknownIdsAreRefused) {
    for (uint64_t id : {uint64_t{0}, uint64_t{12345}}) {
        EXPECT_EQ(utl_tmr_SuspendTimer(id), 1) << id;
        EXPECT_EQ(utl_tmr_ResumeTimer(id), 1) << id;
        EXPECT_EQ(utl_tmr_FindTimerEx(id, 1), 1) << id;
    }
    EXPECT_EQ(utl_tmr_AddTimerEx(10, nullptr, 0, 0, 0), 0u);
}

TEST_F(TimerTest, RemovedTimerDoesNotFire) {
    const uint64_t keep = utl_tmr_AddTimerEx(100, record, 1, 0, 0);
    const uint64_t drop = utl_tmr_AddTimerEx(100, record, 2, 0, 0);
    EXPECT_NE(keep, drop);
    EXPECT_EQ(utl_tmr_FindTimerEx(drop, 0), 1);
    EXPECT_EQ(Active(), 2u);
    EXPECT_EQ(utl_tmr_FindTimerEx(drop, 1), 1);
    EXPECT_EQ(Active(), 1u);
    At(200);
    EXPECT_EQ(recorder.count_of(1), 1u);
    EXPECT_EQ(recorder.count_of(2), 0u);
}

TEST_F(TimerTest, TableGrowsBySixteenEntries) {
    uint32_t active = 99, capacity = 0, bytes = 0;
    ASSERT_EQ(utl_tmr_GetTimersInfo(&active, &capacity, &bytes), 0);
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(capacity, 16u);
    EXPECT_EQ(bytes, 768u);
    std::vector<uint64_t> ids;
    for (int i = 0; i < 17; ++i)
        ids.push_back(utl_tmr_AddTimerEx(100000, record, i, -1, 0));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], i + 1);
    ASSERT_EQ(utl_tmr_GetTimersInfo(&active, &capacity, &bytes), 0);
    EXPECT_EQ(active, 17u);
    EXPECT_EQ(capacity, 32u);
    EXPECT_EQ(bytes, 1536u);
    EXPECT_EQ(utl_tmr_GetTimersInfo(nullptr, nullptr, nullptr), 1);
    // A freed entry is reused; ids are not.
    utl_tmr_FindTimerEx(ids[3], 1);
    EXPECT_EQ(utl_tmr_AddTimerEx(100000, record, 99, -1, 0), 18u);
    ASSERT_EQ(utl_tmr_GetTimersInfo(&active, &capacity, nullptr), 0);
    EXPECT_EQ(active, 17u);
    EXPECT_EQ(capacity, 32u);
}

TEST_F(TimerTest, NonZeroReturnRemovesOnlyThatTimerAndServiceGoesOn) {
    recorder.results[1] = 1;
    utl_tmr_AddTimerEx(10, record, 1, -1, 0);
    utl_tmr_AddTimerEx(10, record, 2, -1, 0);
    At(11);
    At(22);
    At(33);
    EXPECT_EQ(recorder.count_of(1), 1u);
    EXPECT_EQ(recorder.count_of(2), 3u);
    EXPECT_EQ(Active(), 1u);
    // Timers added afterwards are served too.
    utl_tmr_AddTimerEx(10, record, 3, 0, 0);
    At(50);
    EXPECT_EQ(recorder.count_of(3), 1u);
}

// Adds a one-shot timer from inside a callback.
int32_t add_from_callback(uint64_t arg, uint64_t id) {
    record(arg, id);
    utl_tmr_AddTimerEx(100, record, arg + 1, 0, 0);
    return 0;
}

TEST_F(TimerTest, CallbackMayAddTimers) {
    utl_tmr_AddTimerEx(10, add_from_callback, 10, 0, 0);
    At(11);
    EXPECT_EQ(recorder.count_of(11), 0u);
    At(112);
    EXPECT_EQ(recorder.count_of(10), 1u);
    EXPECT_EQ(recorder.count_of(11), 1u);
}

TEST_F(TimerTest, LockTimerHoldsCallbacksBack) {
    utl_tmr_AddTimerEx(10, record, 1, 0, 0);
    ASSERT_EQ(utl_tmr_LockTimer(), 0);
    // The holder may use the service.
    EXPECT_NE(utl_tmr_AddTimerEx(10, record, 2, 0, 0), 0u);
    fake_now = kStart + 100;
    EXPECT_EQ(utl_tmr_WaitIdle(200), 1);  // the worker cannot get in
    EXPECT_EQ(recorder.all().size(), 0u);
    EXPECT_EQ(utl_tmr_UnlockTimer(), 0);
    At(100);
    EXPECT_EQ(recorder.all().size(), 2u);
    EXPECT_EQ(utl_tmr_UnlockTimer(), 1);  // not held
}

std::atomic<int32_t> destroy_result{-1};
std::atomic<bool> after_destroy{false};

int32_t destroy_from_callback(uint64_t arg, uint64_t id) {
    destroy_result = utl_tmr_DestroyTimer();
    after_destroy = true;
    record(arg, id);
    return 0;
}

TEST_F(TimerTest, DestroyFromInsideACallbackReturnsAndServiceCanStartAgain) {
    destroy_result = -1;
    after_destroy = false;
    utl_tmr_AddTimerEx(10, destroy_from_callback, 5, -1, 0);
    utl_tmr_AddTimerEx(1000, record, 6, 0, 0);
    fake_now = kStart + 11;
    utl_tmr_WaitIdle(0);  // wakes the worker
    ASSERT_TRUE(recorder.wait_for(1));
    EXPECT_EQ(destroy_result.load(), 0);
    EXPECT_TRUE(after_destroy.load());
    EXPECT_EQ(utl_tmr_GetTimersInfo(nullptr, nullptr, nullptr), 1);
    uint32_t capacity = 0;
    EXPECT_EQ(utl_tmr_GetTimersInfo(nullptr, &capacity, nullptr), 1);  // not initialised
    EXPECT_EQ(utl_tmr_DestroyTimer(), 1);

    ASSERT_EQ(utl_tmr_InitTimer(), 0);
    EXPECT_EQ(utl_tmr_GetTimersInfo(nullptr, &capacity, nullptr), 0);
    EXPECT_EQ(capacity, 16u);
    EXPECT_EQ(utl_tmr_AddTimerEx(10, record, 7, 0, 0), 1u);  // ids start again
    At(2000);
    EXPECT_EQ(recorder.count_of(5), 1u);
    EXPECT_EQ(recorder.count_of(6), 0u);  // dropped with the old service
    EXPECT_EQ(recorder.count_of(7), 1u);
}

TEST(TimerService, CallsBeforeInitialisationAreRefused) {
    EXPECT_EQ(utl_tmr_DestroyTimer(), 1);
    EXPECT_EQ(utl_tmr_AddTimerEx(10, record, 0, 0, 0), 0u);
    EXPECT_EQ(utl_tmr_SuspendTimer(1), 1);
    EXPECT_EQ(utl_tmr_ResumeTimer(1), 1);
    EXPECT_EQ(utl_tmr_FindTimerEx(1, 1), 1);
    uint32_t active = 0;
    EXPECT_EQ(utl_tmr_GetTimersInfo(&active, nullptr, nullptr), 1);
    EXPECT_EQ(utl_tmr_LockTimer(), 1);
    EXPECT_EQ(utl_tmr_UnlockTimer(), 1);
    EXPECT_EQ(utl_tmr_WaitIdle(10), 1);
    EXPECT_EQ(utl_tmr_InitTimer(), 0);
    EXPECT_EQ(utl_tmr_InitTimer(), 0);  // already running
    EXPECT_EQ(utl_tmr_DestroyTimer(), 0);
}

uint64_t zero_clock() {
    return 0;
}

TEST(TimerService, UnreadableClockFailsInitialisation) {
    utl_tmr_SetClock(zero_clock);
    EXPECT_EQ(utl_tmr_InitTimer(), 1);
    utl_tmr_SetClock(nullptr);
    EXPECT_EQ(utl_tmr_DestroyTimer(), 1);
}

TEST(TimerService, DueTimesAreOnTheMonotonicClock) {
    utl_tmr_SetClock(nullptr);
    const uint64_t before = monotonic_ms();
    const uint64_t now = utl_tmr_NowMs();
    const uint64_t after = monotonic_ms();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(TimerService, RealClockFiresOneShotTimer) {
    recorder.clear();
    utl_tmr_SetClock(nullptr);
    ASSERT_EQ(utl_tmr_InitTimer(), 0);
    utl_tmr_AddTimerEx(20, record, 42, 0, 0);
    EXPECT_TRUE(recorder.wait_for(1));
    EXPECT_EQ(recorder.ids_of(42), (std::vector<uint64_t>{0}));
    EXPECT_EQ(utl_tmr_DestroyTimer(), 0);
}

TEST(ClockHelpers, CurrentTimeIsTheRealTimeClockInMilliseconds) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t before = uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
    const uint64_t now = utl_CurrentTimeMs();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 60'000u);
}

TEST(ClockHelpers, SleepWaitsAtLeastTheGivenTime) {
    for (int32_t ms : {0, 30, 1010}) {
        const uint64_t start = monotonic_ms();
        utl_SleepMs(ms);
        EXPECT_GE(monotonic_ms() - start, uint64_t(ms)) << ms;
    }
}

}  // namespace
