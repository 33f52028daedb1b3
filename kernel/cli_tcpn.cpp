// Address translation sessions. None exist until the relay is built.
#include "cli_tcpn.h"

extern "C" {

void TCPNAT_Initialize(void) {}

void TCPNAT_FreeActiveSessions(void) {}

void TCPNAT_CheckForClosedSessionsByTimeout(void) {}

void TCPNAT_ProxifyTCP(IPPacket* packet, int32_t direction) {
    (void)packet;
    (void)direction;
}

}  // extern "C"
