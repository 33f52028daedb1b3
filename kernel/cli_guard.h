// Tunnel data protection and the tunnel timer.
#ifndef ZORV_KERNEL_CLI_GUARD_H
#define ZORV_KERNEL_CLI_GUARD_H

#include "kcore.h"

extern "C" {

// Key-change state of the data protection.
extern uint32_t keychange_attempts;
extern uint32_t keychange_notready;
extern uint32_t keychange_lastfail;
extern uint32_t keychange_retry_tick;
// Magma protection chosen by the service (control code 37); on by default.
extern uint32_t magma_enabled;

// Sends an out-of-band message of kind with length bytes of data: 0 sent,
// -1 too long, -2 no packet buffer. Filter lock 0 held.
int32_t GuardSendOOBData(uint16_t kind, const uint8_t* data, uint32_t length);

// The tunnel's work on every tick while connected; filter lock 0 held.
void GuardTreatTimer(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_GUARD_H
