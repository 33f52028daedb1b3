// What the fallback tray icon's controller (linuxSniFallback.cpp) shows to its
// tests beside the three functions of trayicon_linux.h. Event-loop thread.
#pragma once

#include <cstdint>
#include <memory>

namespace ZorvLinuxSni {
class LinuxFallbackTray;
}

namespace Zorv::TrayFallback {

// The view of the live fallback icon, or null when there is none.
std::shared_ptr<ZorvLinuxSni::LinuxFallbackTray> CurrentView();
// Whether shutdown_linux_tray_fallback has run.
bool Stopped();
// Lets the next fallback icon be made again after a shutdown (tests only).
void ResetForTest();
// One tick of the live icon's refresh timer, as its timer gives it.
void TickForTest();
// Whether the live icon's refresh timer runs.
bool TimerRunningForTest();
// How many views were made so far, the never-shown one of the preparation
// included.
int ViewsMadeForTest();

// Whole seconds of the connection at `nowNs` for a connection made at
// `connectedAtNs` (monotonic nanoseconds): 0 within its first second.
int ElapsedSeconds(int64_t nowNs, int64_t connectedAtNs);

}  // namespace Zorv::TrayFallback
