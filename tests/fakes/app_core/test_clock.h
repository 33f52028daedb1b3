// A steady clock that stands still until the test moves it. Installed, it is
// the application core's clock reading, and every pause and timed wait of
// the core (Zorv::Clock::SleepMs, Zorv::Clock::WaitFor) is released only when
// the test advances the clock to its end; a timed wait still returns at once
// when its condition is signalled and holds. So ten pauses of 2000 ms take
// milliseconds of real time, and an edge at 1000 ms is exactly that. The
// monotonic reading (Zorv::Clock::Monotonic) follows the same clock, down to
// the nanosecond steps of advanceNs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "gui_clock.h"

namespace zorv_test {

class TestClock : public Zorv::Clock::Waits {
public:
    // Installs the clock, reading `startMs`; the destructor puts the previous
    // clock back. One at a time.
    explicit TestClock(int64_t startMs = 1'000'000);
    ~TestClock() override;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    int64_t now() const;
    // Moves the clock on by `ms`; pauses and waits whose end has come go on.
    void advance(int64_t ms);
    // Moves the clock on by `ns` nanoseconds (at least 0); the millisecond
    // reading moves by the whole milliseconds passed.
    void advanceNs(int64_t ns);
    // The monotonic reading in nanoseconds.
    int64_t nowNs() const;
    // Threads pausing or waiting on the clock whose end has not come yet.
    size_t blocked() const;
    // Waits in real time (at most timeoutMs) until at least `count` threads
    // pause or wait on the clock; false when they do not.
    bool awaitBlocked(size_t count = 1, int timeoutMs = 10000) const;
    // Time until the nearest end of a pause or wait still to come; -1 when none.
    int64_t nextEndIn() const;
    // Waits until a thread pauses or waits, then moves the clock to the
    // nearest end; the step taken, or -1 when no thread came.
    int64_t advanceToNextEnd(int timeoutMs = 10000);
    // The length of every pause so far, in order (timed waits not included).
    std::vector<int64_t> pauses() const;

    void sleepMs(int64_t ms) override;
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                 const std::function<bool()>& done) override;

private:
    static int64_t Read();
    static Zorv::Clock::Reading ReadMonotonic();
    size_t blockedLocked() const;
    void enter(int64_t end);
    void leave(int64_t end);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int64_t now_;
    // Nanoseconds past now_, below 1 ms.
    int64_t subMsNs_ = 0;
    std::vector<int64_t> ends_;    // of the threads blocked now
    std::vector<int64_t> pauses_;
    Zorv::Clock::SteadyMsSource previousReading_;
    Zorv::Clock::Waits* previousWaits_;
    Zorv::Clock::ReadingSource previousMonotonic_;
};

}  // namespace zorv_test
