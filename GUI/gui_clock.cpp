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

}  // namespace

int64_t SteadyMs() {
    return source.load()();
}

SteadyMsSource SetSteadyMs(SteadyMsSource replacement) {
    return source.exchange(replacement != nullptr ? replacement : &RealSteadyMs);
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

void RealSleepMs(int64_t ms) {
    if (ms <= 0)
        return;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    // nanosleep stores what was left when a signal woke it.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::atomic<ReadingSource> bootTime{&RealBootTime};
std::atomic<ReadingSource> monotonic{&RealMonotonic};
std::atomic<Sleeper> sleeper{&RealSleepMs};

}  // namespace

Reading BootTime() { return bootTime.load()(); }
Reading Monotonic() { return monotonic.load()(); }

ReadingSource SetBootTime(ReadingSource replacement) {
    return bootTime.exchange(replacement != nullptr ? replacement : &RealBootTime);
}

ReadingSource SetMonotonic(ReadingSource replacement) {
    return monotonic.exchange(replacement != nullptr ? replacement : &RealMonotonic);
}

void SleepMs(int64_t ms) { sleeper.load()(ms); }

Sleeper SetSleep(Sleeper replacement) {
    return sleeper.exchange(replacement != nullptr ? replacement : &RealSleepMs);
}

}  // namespace Zorv::Clock
