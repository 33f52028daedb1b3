#include "test_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace zorv_test {

namespace {
std::atomic<TestClock*> installed{nullptr};
}

TestClock::TestClock(int64_t startMs) : now_(startMs) {
    installed.store(this);
    previousReading_ = Zorv::Clock::SetSteadyMs(&TestClock::Read);
    previousWaits_ = Zorv::Clock::SetWaits(this);
    previousMonotonic_ = Zorv::Clock::SetMonotonic(&TestClock::ReadMonotonic);
}

TestClock::~TestClock() {
    Zorv::Clock::SetMonotonic(previousMonotonic_);
    Zorv::Clock::SetWaits(previousWaits_);
    Zorv::Clock::SetSteadyMs(previousReading_);
    // A thread still pausing or waiting here is let go, and gone before the
    // clock is.
    std::unique_lock<std::mutex> lock(mutex_);
    now_ = INT64_MAX / 2;
    changed_.notify_all();
    changed_.wait(lock, [&] { return ends_.empty(); });
    installed.store(nullptr);
}

int64_t TestClock::Read() {
    TestClock* clock = installed.load();
    return clock != nullptr ? clock->now() : 0;
}

Zorv::Clock::Reading TestClock::ReadMonotonic() {
    TestClock* clock = installed.load();
    const int64_t ns = clock != nullptr ? clock->nowNs() : 0;
    return Zorv::Clock::Reading{ns / 1'000'000'000, ns % 1'000'000'000};
}

int64_t TestClock::nowNs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_ * 1'000'000 + subMsNs_;
}

void TestClock::advanceNs(int64_t ns) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t total = subMsNs_ + std::max<int64_t>(ns, 0);
        now_ += total / 1'000'000;
        subMsNs_ = total % 1'000'000;
    }
    changed_.notify_all();
}

int64_t TestClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void TestClock::advance(int64_t ms) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += ms;
    }
    changed_.notify_all();
}

size_t TestClock::blockedLocked() const {
    // A thread whose end has come is on its way out, no longer blocked.
    return size_t(std::count_if(ends_.begin(), ends_.end(), [&](int64_t end) { return end > now_; }));
}

size_t TestClock::blocked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blockedLocked();
}

bool TestClock::awaitBlocked(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return blockedLocked() >= count; });
}

int64_t TestClock::nextEndIn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t next = -1;
    for (int64_t end : ends_)
        if (end > now_ && (next < 0 || end - now_ < next))
            next = end - now_;
    return next;
}

int64_t TestClock::advanceToNextEnd(int timeoutMs) {
    if (!awaitBlocked(1, timeoutMs))
        return -1;
    const int64_t step = nextEndIn();
    if (step < 0)
        return -1;
    advance(step);
    return step;
}

std::vector<int64_t> TestClock::pauses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_;
}

// The clock's variable is signalled under its lock: the destructor, once it
// sees no thread left, may destroy it only after the last signal is done.
void TestClock::enter(int64_t end) {
    std::lock_guard<std::mutex> lock(mutex_);
    ends_.push_back(end);
    changed_.notify_all();
}

void TestClock::leave(int64_t end) {
    std::lock_guard<std::mutex> lock(mutex_);
    ends_.erase(std::find(ends_.begin(), ends_.end(), end));
    changed_.notify_all();
}

void TestClock::sleepMs(int64_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t end = now_ + ms;
    pauses_.push_back(ms);
    ends_.push_back(end);
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= end; });
    ends_.erase(std::find(ends_.begin(), ends_.end(), end));
    changed_.notify_all();
}

bool TestClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                        const std::function<bool()>& done) {
    const int64_t end = now() + std::max<int64_t>(ms, 0);
    enter(end);
    bool result = done();
    // The caller's condition is signalled on its own variable, the clock's
    // moves on ours: look at both every millisecond of real time.
    while (!result && now() < end) {
        cv.wait_for(lock, std::chrono::milliseconds(1));
        result = done();
    }
    leave(end);
    return result;
}

}  // namespace zorv_test
