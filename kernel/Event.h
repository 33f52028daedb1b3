// Wrappers of the glue's event signal.
#ifndef ZORV_KERNEL_EVENT_H
#define ZORV_KERNEL_EVENT_H

#include "kcore.h"

extern "C" {

// Serialises every KERN_SendEvent and KERN_ClearEvent call.
extern KernLockSlot SendEventSpinLock;

// Creates SendEventSpinLock and registers the signal: 0, or 1 when the glue
// refused (the lock is destroyed again).
int32_t EVT_InitEvent(void);
// Deregisters the signal and destroys the lock. 0.
int32_t EVT_CloseEvent(void);

// Signal or withdraw pending events towards process pid: 1 when the glue
// reported a failure or the signal is not prepared, else 0. The core never
// signals a pid of 0 or below (no such service process): nothing is done
// and the result is 0.
int32_t EVT_SendEvent(int32_t pid);
int32_t EVT_ClearEvent(int32_t pid);

}  // extern "C"

#endif  // ZORV_KERNEL_EVENT_H
