// Address translation sessions of the proxy relay.
#ifndef ZORV_KERNEL_CLI_TCPN_H
#define ZORV_KERNEL_CLI_TCPN_H

#include "kcore.h"

struct IPPacket;

extern "C" {

void TCPNAT_Initialize(void);
void TCPNAT_FreeActiveSessions(void);
void TCPNAT_CheckForClosedSessionsByTimeout(void);
// FTP address translation of a TCP segment (direction 0 into the tunnel,
// 1 out of it); the caller recomputes the TCP checksum.
void TCPNAT_ProxifyTCP(IPPacket* packet, int32_t direction);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_TCPN_H
