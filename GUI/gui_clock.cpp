#include "gui_clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace Zorv::Clock {

namespace {

int64_t RealSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<SteadyMsSource> source{&RealSteadyMs};
std::atomic<Waits*> replacement{nullptr};

void SleepOn(clockid_t clock, int64_t ms) {
    timespec until{};
    if (::clock_gettime(clock, &until) != 0)
        return;
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    // An absolute end time: a signal's interruption resumes the same pause.
    while (::clock_nanosleep(clock, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void RealSleepMs(int64_t ms) {
    SleepOn(CLOCK_MONOTONIC, ms);
}

std::atomic<Sleeper> sleeper{&RealSleepMs};

}  // namespace

int64_t SteadyMs() {
    return source.load()();
}

SteadyMsSource SetSteadyMs(SteadyMsSource newSource) {
    return source.exchange(newSource != nullptr ? newSource : &RealSteadyMs);
}

void SleepMs(int64_t ms) {
    if (ms <= 0)
        return;
    if (Waits* waits = replacement.load())
        waits->sleepMs(ms);
    else
        sleeper.load()(ms);
}

void SleepBootMs(int64_t ms) {
    if (ms <= 0)
        return;
    if (Waits* waits = replacement.load())
        waits->sleepMs(ms);
    else if (const Sleeper replaced = sleeper.load(); replaced != &RealSleepMs)
        replaced(ms);
    else
        SleepOn(CLOCK_BOOTTIME, ms);
}

bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
             const std::function<bool()>& done) {
    if (Waits* waits = replacement.load())
        return waits->waitFor(cv, lock, ms, done);
    // libstdc++ waits on the monotonic clock for steady_clock deadlines.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    return cv.wait_until(lock, deadline, done);
}

Waits* SetWaits(Waits* waits) {
    return replacement.exchange(waits);
}

}  // namespace Zorv::Clock

namespace Zorv::Clock {

namespace {

Reading ReadClock(clockid_t id) {
    timespec now{};
    ::clock_gettime(id, &now);
    return Reading{static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)};
}

Reading RealBootTime() { return ReadClock(CLOCK_BOOTTIME); }
Reading RealMonotonic() { return ReadClock(CLOCK_MONOTONIC); }

std::atomic<ReadingSource> bootTime{&RealBootTime};
std::atomic<ReadingSource> monotonic{&RealMonotonic};

}  // namespace

Reading BootTime() { return bootTime.load()(); }
Reading Monotonic() { return monotonic.load()(); }

ReadingSource SetBootTime(ReadingSource replacement) {
    return bootTime.exchange(replacement != nullptr ? replacement : &RealBootTime);
}

ReadingSource SetMonotonic(ReadingSource replacement) {
    return monotonic.exchange(replacement != nullptr ? replacement : &RealMonotonic);
}

Sleeper SetSleep(Sleeper replacement) {
    return sleeper.exchange(replacement != nullptr ? replacement : &RealSleepMs);
}

}  // namespace Zorv::Clock
