// Address translation sessions of the proxy relay.
#ifndef ZORV_KERNEL_CLI_TCPN_H
#define ZORV_KERNEL_CLI_TCPN_H

#include "kcore.h"

extern "C" {

void TCPNAT_Initialize(void);
void TCPNAT_FreeActiveSessions(void);
void TCPNAT_CheckForClosedSessionsByTimeout(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_TCPN_H
