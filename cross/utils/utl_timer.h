// Clock helpers and the timer service.
//
// The timer service runs callbacks on one worker thread, once or repeatedly,
// each a period after it was added or last fired. Due times are kept on the
// monotonic clock, so setting the system time neither fires timers early nor
// holds them back. Callbacks run with the service's mutex released and may
// call any function of the service, including utl_tmr_DestroyTimer.
#pragma once

#include <cstdint>

// Milliseconds since 1970-01-01 on the real-time clock; 0 when the clock
// cannot be read.
uint64_t utl_CurrentTimeMs();

// Waits `ms` milliseconds. A signal ends the wait early; it is not resumed.
void utl_SleepMs(int32_t ms);

// A timer callback: the user argument given to utl_tmr_AddTimerEx and the
// timer's id, or 0 on the timer's last firing (the entry is already free then).
// A periodic timer whose callback returns non-zero is removed.
using utl_tmr_callback = int32_t (*)(uint64_t user_arg, uint64_t id);

// Starts the service (its worker thread). 0 when it is ready, also when it
// already was; 1 when the clock cannot be read or a resource cannot be had.
int32_t utl_tmr_InitTimer();

// Stops the worker, drops every timer and returns the service to its
// uninitialised state: 0, or 1 when it was not initialised. Called from a
// callback it returns at once; the worker ends when that callback returns.
// Must not be called while the caller holds utl_tmr_LockTimer.
int32_t utl_tmr_DestroyTimer();

// Adds a timer and returns its id (ids count up from 1 and are not reused
// while the service lives); 0 when the service is not initialised, the
// callback is null or the table cannot grow. The stored period is at least
// 10 ms. The first firing is due at once when start_now is non-zero, else
// period_ms (as passed) from now. `repeat` counts the periodic firings before
// the last one: 0 fires once, r > 0 fires r + 1 times, a negative value fires
// until the timer is removed.
uint64_t utl_tmr_AddTimerEx(uint32_t period_ms, utl_tmr_callback callback, uint64_t user_arg,
                            int32_t repeat, int32_t start_now);

// Removes the timer `id` when `remove` is non-zero. Always 1.
int32_t utl_tmr_FindTimerEx(uint64_t id, int32_t remove);

// Holds the timer back (the calls count up). 0 when the timer exists, else 1.
int32_t utl_tmr_SuspendTimer(uint64_t id);

// Releases a held-back timer at once, whatever the count, and makes it due one
// period from now. 0 when the timer exists, else 1.
int32_t utl_tmr_ResumeTimer(uint64_t id);

// Writes the number of timers, the table's capacity and its size in bytes to
// the outputs that are not null. 0, or 1 when the service is not initialised
// or all three are null.
int32_t utl_tmr_GetTimersInfo(uint32_t* active, uint32_t* capacity, uint32_t* bytes);

// Take and release the service's mutex; while a caller holds it no callback
// starts. The holder may call the other functions of the service. 0, or 1 when
// the service is not initialised.
int32_t utl_tmr_LockTimer();
int32_t utl_tmr_UnlockTimer();

// ---- Seams for tests ---------------------------------------------------------

// A millisecond clock for due times; 0 means the clock cannot be read.
using utl_tmr_clock = uint64_t (*)();

// Replaces the monotonic clock of due times (null restores it). Set it while
// the service is not initialised.
void utl_tmr_SetClock(utl_tmr_clock clock);

// The current reading of the clock of due times.
uint64_t utl_tmr_NowMs();

// Wakes the worker and waits until it has served every timer due at the
// clock's current reading and gone back to waiting. 0, or 1 when the service
// is not initialised or the worker did not settle within `timeout_ms` of real
// time. Not for use from a callback.
int32_t utl_tmr_WaitIdle(int32_t timeout_ms);
