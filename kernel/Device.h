// The module's time base and the signalling policy towards the service.
#ifndef ZORV_KERNEL_DEVICE_H
#define ZORV_KERNEL_DEVICE_H

#include "kcore.h"

extern "C" {

// Ticks of the 55 ms timer (about 1/18 s); every timeout of the core counts
// in them.
extern int32_t curtick;

// The service process to signal; 0 until the service registers.
extern int32_t ServiceProcessPID;

// Event seconds: a value that grows with the local clock (every month counts
// 31 days and every year 366).
int64_t DEV_GetRequestEventTimeSec(void);

// signal 1: signal the service; otherwise withdraw the signal. 1 after a
// failed signal (the PID is then forgotten and the event queue emptied),
// else 0.
int32_t DEV_SetRequestEventCode(int32_t signal);

// Prepare and end the event signal. A failed preparation forgets the PID
// and returns 1.
int32_t DEV_InitRequestEvent(void);
int32_t DEV_FreeRequestEvent(void);

}  // extern "C"

#endif  // ZORV_KERNEL_DEVICE_H
