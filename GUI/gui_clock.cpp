#include "gui_clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "common/zorv_log.h"

namespace Zorv::Clock {

namespace {

int64_t RealSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t RealWallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::atomic<SteadyMsSource> source{&RealSteadyMs};
std::atomic<WallSecondsSource> wallSource{&RealWallSeconds};
std::atomic<Waits*> replacement{nullptr};

std::atomic<NanoSleep> nanoSleep{&::clock_nanosleep};
// The boot-time clock refused a pause once: every later one is on the
// monotonic clock.
std::atomic<bool> bootTimeRefused{false};

// Pauses on `clock` until `ms` from now; false (with errno) when the clock
// refuses, at once or midway.
bool SleepOn(clockid_t clock, int64_t ms) {
    timespec until{};
    if (::clock_gettime(clock, &until) != 0)
        return false;
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    // An absolute end time: a signal's interruption resumes the same pause.
    for (;;) {
        const int rc = nanoSleep.load()(clock, TIMER_ABSTIME, &until, nullptr);
        if (rc == 0)
            return true;
        if (rc != EINTR) {
            errno = rc;
            return false;
        }
    }
}

void RealSleepMs(int64_t ms) {
    SleepOn(CLOCK_MONOTONIC, ms);
}

// A sandbox or container may refuse CLOCK_BOOTTIME; a caller that pauses in
// a loop would then spin. The pause goes on the monotonic clock instead,
// which stops while the machine is suspended, so a pause that a suspend
// outlasts ends that much later; the refusal is logged once.
void BootSleepMs(int64_t ms) {
    if (!bootTimeRefused.load()) {
        if (SleepOn(CLOCK_BOOTTIME, ms))
            return;
        const int error = errno;
        if (!bootTimeRefused.exchange(true))
            GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__,
                                     "The boot-time clock refuses to pause (%d): pauses go on the monotonic clock",
                                     error);
    }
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

int64_t WallSeconds() {
    return wallSource.load()();
}

WallSecondsSource SetWallSeconds(WallSecondsSource newSource) {
    return wallSource.exchange(newSource != nullptr ? newSource : &RealWallSeconds);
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
        BootSleepMs(ms);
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

NanoSleep SetNanoSleep(NanoSleep replacement) {
    bootTimeRefused.store(false);
    return nanoSleep.exchange(replacement != nullptr ? replacement : &::clock_nanosleep);
}

}  // namespace Zorv::Clock
