// The clock of the application core. Everything in GUI/ that measures time
// reads it here, so tests can run the core on a clock of their own; the
// connecting animation's pause is the tray-icon state's sleep seam
// (SetTrayAnimationSleep in gui_tray_icon.h).
#pragma once

#include <cstdint>

namespace Zorv::Clock {

// Steady-clock milliseconds (CLOCK_MONOTONIC unless replaced).
int64_t SteadyMs();

// Replaces the steady-clock reading; returns the previous one. nullptr
// restores the real clock. Callable from any thread.
using SteadyMsSource = int64_t (*)();
SteadyMsSource SetSteadyMs(SteadyMsSource source);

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

// Sleeps `ms` milliseconds; a signal does not cut the sleep short: it goes on
// with the time left. Negative counts as 0.
void SleepMs(int64_t ms);

// Replaces the sleep; returns the previous one. nullptr restores the real
// sleep. Callable from any thread.
using Sleeper = void (*)(int64_t ms);
Sleeper SetSleep(Sleeper sleeper);

}  // namespace Zorv::Clock
