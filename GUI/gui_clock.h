// The clock of the application core. Everything in GUI/ that measures time,
// pauses or waits with a time bound goes through here, so tests can run the
// core on a clock of their own; a time left until a deadline given in wall
// clock seconds is measured on WallSeconds. The connecting animation's pause
// is the tray icon presenter's sleep seam (SetAnimationSleep in
// tray_icon_presenter.h).
#pragma once

#include <time.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Zorv::Clock {

// Steady-clock milliseconds (CLOCK_MONOTONIC unless replaced).
int64_t SteadyMs();

// Replaces the steady-clock reading; returns the previous one. nullptr
// restores the real clock. Callable from any thread.
using SteadyMsSource = int64_t (*)();
SteadyMsSource SetSteadyMs(SteadyMsSource source);

// Whole seconds since the Unix epoch (CLOCK_REALTIME unless replaced).
int64_t WallSeconds();

// Replaces the wall-clock reading; returns the previous one. nullptr
// restores the real clock. Callable from any thread.
using WallSecondsSource = int64_t (*)();
WallSecondsSource SetWallSeconds(WallSecondsSource source);

// Pauses the calling thread for `ms` milliseconds of the steady clock. A
// signal does not end the pause early. Nothing for ms <= 0.
void SleepMs(int64_t ms);

// Pauses the calling thread for `ms` milliseconds of the boot-time clock,
// which counts on while the machine is suspended: a pause that a suspend
// outlasts ends at the resume. Where that clock refuses to pause (some
// sandboxes and containers), the pause and every later one go on the
// monotonic clock, logged once. Goes through the same replacements as
// SleepMs.
void SleepBootMs(int64_t ms);

// Waits on `cv` (whose mutex `lock` holds) until `done()` holds or `ms`
// milliseconds of the steady clock have passed since the call, waking as
// often as the condition is signalled. The result of the last done().
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
             const std::function<bool()>& done);

// The pauses and waits above, replaceable as a whole (tests). The real ones
// use the monotonic clock.
class Waits {
public:
    virtual ~Waits() = default;
    virtual void sleepMs(int64_t ms) = 0;
    virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                         const std::function<bool()>& done) = 0;
};
// Installs `waits` (not owned; nullptr restores the real ones); returns the
// previous replacement or nullptr.
Waits* SetWaits(Waits* waits);

}  // namespace Zorv::Clock

namespace Zorv::Clock {

// One reading of a clock: whole seconds and nanoseconds, as clock_gettime
// gives them.
struct Reading {
    int64_t sec = 0;
    int64_t nsec = 0;
};

// CLOCK_BOOTTIME (counts on while the machine is suspended) and
// CLOCK_MONOTONIC (does not), unless replaced.
Reading BootTime();
Reading Monotonic();

// Replace a reading; return the previous one. nullptr restores the real
// clock. Callable from any thread.
using ReadingSource = Reading (*)();
ReadingSource SetBootTime(ReadingSource source);
ReadingSource SetMonotonic(ReadingSource source);

// Replaces the plain sleep behind SleepMs and SleepBootMs (a Waits replacement, when one is
// installed, comes first); returns the previous one. nullptr restores the
// real sleep. Callable from any thread.
using Sleeper = void (*)(int64_t ms);
Sleeper SetSleep(Sleeper sleeper);

// The system's clock_nanosleep under the real SleepMs and SleepBootMs, with
// its arguments and result; replaceable so a test can play a clock that
// refuses. Replacing it (nullptr restores the system's) also forgets that
// the boot-time clock was refused. Callable from any thread.
using NanoSleep = int (*)(clockid_t clock, int flags, const timespec* until, timespec* remaining);
NanoSleep SetNanoSleep(NanoSleep nanoSleep);

}  // namespace Zorv::Clock
