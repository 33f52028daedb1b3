// Tunnel data protection and the tunnel timer.
#ifndef ZORV_KERNEL_CLI_GUARD_H
#define ZORV_KERNEL_CLI_GUARD_H

#include "kcore.h"

extern "C" {

// The tunnel's work on every tick while connected; filter lock 0 held.
void GuardTreatTimer(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_GUARD_H
