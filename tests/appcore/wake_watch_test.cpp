// The wake watch on clocks the test sets: each pass sleeps through the clock
// seam, which moves both clocks by the pause and the boot-time clock by the
// time the machine was suspended meanwhile.
#include <gtest/gtest.h>

#include <cstdint>

#include "fake_app_core.h"
#include "gui_clock.h"
#include "gui_housekeeping.h"

namespace app = zorv_test::app_core;
using Zorv::Clock::Reading;

namespace {

// Both clocks in nanoseconds.
int64_t bootNs = 0;
int64_t monoNs = 0;
// Added to the boot-time clock by the next sleep.
int64_t suspendNs = 0;
int64_t sleptMs = 0;

Reading AsReading(int64_t ns) { return Reading{ns / 1000000000, ns % 1000000000}; }
Reading FakeBoot() { return AsReading(bootNs); }
Reading FakeMono() { return AsReading(monoNs); }
void FakeSleep(int64_t ms) {
    sleptMs += ms;
    bootNs += ms * 1000000 + suspendNs;
    monoNs += ms * 1000000;
    suspendNs = 0;
}

class WakeWatch : public ::testing::Test {
protected:
    void SetUp() override {
        app::Reset();
        bootNs = 7'999'999'999;  // a boot-time clock ahead by 5 s
        monoNs = 2'999'999'999;
        suspendNs = 0;
        sleptMs = 0;
        boot_ = Zorv::Clock::SetBootTime(&FakeBoot);
        mono_ = Zorv::Clock::SetMonotonic(&FakeMono);
        sleep_ = Zorv::Clock::SetSleep(&FakeSleep);
    }
    void TearDown() override {
        Zorv::Clock::SetBootTime(boot_);
        Zorv::Clock::SetMonotonic(mono_);
        Zorv::Clock::SetSleep(sleep_);
        app::Reset();
    }
    Zorv::Clock::ReadingSource boot_ = nullptr, mono_ = nullptr;
    Zorv::Clock::Sleeper sleep_ = nullptr;
};

TEST_F(WakeWatch, OnlyAJumpOfTwoSecondsOrMoreIsAWake) {
    struct Case {
        int64_t jumpNs;
        bool wake;
    };
    const Case cases[] = {
        {0, false},
        {1'999'000'000, false},
        {2'000'000'000, true},
        {600'000'000'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jumpNs);
        app::Reset();
        int64_t reference = Zorv::Housekeeping::ClockGapMs();
        EXPECT_FALSE(Zorv::Housekeeping::WakeWatchStep(reference));  // a quiet pause
        suspendNs = c.jumpNs;
        const int64_t before = reference;
        EXPECT_EQ(Zorv::Housekeeping::WakeWatchStep(reference), c.wake);
        EXPECT_EQ(app::CallsOf("noteWake").size(), c.wake ? 1u : 0u);
        // The new gap is the next reference: the same jump is not seen twice.
        EXPECT_EQ(reference, Zorv::Housekeeping::ClockGapMs());
        EXPECT_GE(reference - before, c.jumpNs / 1000000 - 1);
        EXPECT_FALSE(Zorv::Housekeeping::WakeWatchStep(reference));
        EXPECT_EQ(app::CallsOf("noteWake").size(), c.wake ? 1u : 0u);
    }
    EXPECT_EQ(sleptMs, Zorv::Housekeeping::kWakeWatchPauseMs * 3 * static_cast<int64_t>(std::size(cases)));
}

TEST_F(WakeWatch, TheGapIsTakenFieldByFieldWithTheDivisionTowardZero) {
    // 10 s + 100 ns against 5 s + 900 ms: 5000 ms, then -899.9999 ms cut to -899.
    bootNs = 10'000'000'100;
    monoNs = 5'900'000'000;
    EXPECT_EQ(Zorv::Housekeeping::ClockGapMs(), 4101);
    bootNs = 5'000'000'000;
    monoNs = 5'000'000'000;
    EXPECT_EQ(Zorv::Housekeeping::ClockGapMs(), 0);
}

}  // namespace
