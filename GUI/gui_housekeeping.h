// The background threads that keep the client in step with the system service
// and the machine: the housekeeping thread (start-up watch, idle icon,
// liveness poll and the reconnect after a loss), the wake watch, and the
// statistics collector.
#pragma once

#include <cstdint>

// Ticks since the idle icon was last refreshed; housekeeping thread only.
extern uint8_t m_IconLastPoll;
// Ticks since the last liveness poll; housekeeping thread only.
extern uint8_t m_IPCLastPoll;

namespace Zorv::Housekeeping {

// The start-up watch of one housekeeping thread.
struct StartupWatch {
    int ticks = 0;
    bool finished = false;
};

// Pause between two ticks.
inline constexpr int64_t kTickMs = 500;
// The liveness poll's reply is due within this much of its send, well before
// the next poll: past it the link is given up and the poll fails, so a
// service that stops answering is noticed within one poll period and this.
inline constexpr int64_t kKeepAliveBoundMs = 10000;
// The start-up watch warns at this tick when the service has not answered.
inline constexpr int kStartupWarningTick = 10;
// A suspend shows as a jump of at least this much between the boot-time and
// the monotonic clock.
inline constexpr int64_t kWakeJumpMs = 2000;
// Pause of the wake watch, on the boot-time clock: no longer than a suspend
// worth noticing, so that such a suspend always outlasts the pause in which
// it began and the watch reads the clocks again at the resume.
inline constexpr int64_t kWakeWatchPauseMs = kWakeJumpMs;

// One tick of the housekeeping thread: the start-up watch, the idle icon
// refresh and, while the link is up, the liveness poll (at once when the link
// was given up); a failed poll marks the link lost and starts the reconnect
// thread.
void Tick(StartupWatch& watch);

// Body of the reconnect thread: registers again (once a second until it
// works), restarts the receive thread and forces the local state to
// disconnected.
void Reconnect();
// Reconnect threads that have not ended yet.
int ReconnectThreadsRunning();

// Boot-time minus monotonic clock in milliseconds.
int64_t ClockGapMs();
// One pass of the wake watch after its reference was taken: sleeps
// kWakeWatchPauseMs of the boot-time clock, reads the gap again and calls noteWake when it grew by kWakeJumpMs or more;
// the new gap becomes the reference. True when it called noteWake.
bool WakeWatchStep(int64_t& reference);

}  // namespace Zorv::Housekeeping

// Body of the housekeeping thread: a tick, then 500 ms, for ever.
[[noreturn]] void timerCallback();

// Starts the wake-watch thread and detaches it.
void startLinuxWakeWatch();

// Collects the service's statistics records into g_GuiContext.statistics,
// by their key, from index 0 until a record with key 0, a refused request or
// a failed exchange.
void UpdateStatistics();
