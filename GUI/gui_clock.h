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
