// The module's time base and the signalling policy towards the service.
#ifndef ZORV_KERNEL_DEVICE_H
#define ZORV_KERNEL_DEVICE_H

#include "kcore.h"

extern "C" {

// Ticks of the 55 ms timer (about 1/18 s); every timeout of the core counts
// in them. The timer advances it outside any lock: read it with CurTick().
extern int32_t curtick;

// The service process to signal; 0 until the service registers.
extern int32_t ServiceProcessPID;

// Re-entry flag of the timer entry: a run that overlaps the previous one is
// skipped.
extern int32_t DEV_NetTimerCallback_Started;

// Event seconds: a value that grows with the local clock (every month counts
// 31 days and every year 366).
int64_t DEV_GetRequestEventTimeSec(void);

// signal 1: signal the service; otherwise withdraw the signal. 1 after a
// failed signal (the PID is then forgotten; the event queue, which signals
// through here, then forgets its codes), else 0.
int32_t DEV_SetRequestEventCode(int32_t signal);

// Prepare and end the event signal. A failed preparation forgets the PID
// and returns 1.
int32_t DEV_InitRequestEvent(void);
int32_t DEV_FreeRequestEvent(void);

}  // extern "C"

// The tick counter as the timer last left it.
static inline int32_t CurTick(void) {
    return __atomic_load_n(&curtick, __ATOMIC_RELAXED);
}

#endif  // ZORV_KERNEL_DEVICE_H
