// Firewall session table: what the filter core and the adapters call.
#ifndef ZORV_KERNEL_FIREWALL_H
#define ZORV_KERNEL_FIREWALL_H

#include "kcore.h"

struct FilterAdapter;

extern "C" {

// 0 ready, else failure.
int32_t FIREWALL_Initialize(void);
void FIREWALL_DeInitialize(void);
void FIREWALL_Enable(int32_t enable);
// 0 passes, non-zero refuses. direction 1: sent by the local host.
int32_t FIREWALL_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame,
                             uint8_t* ip_data, uint32_t length, int32_t direction, void** session);
void FIREWALL_Timer(void);
void FIREWALL_RemoveAllSessionsByAdapter(FilterAdapter* adapter, int32_t how);
void FIREWALL_EnableTcpVpnCloseOnDisconnect(int32_t enable);
void FIREWALL_RejectAllTcpVpnSessionsOnDisconnect(void);
// Removes every session (how: 0 loading a local filter configuration, 1 a
// major reconfiguration) / every inbound TCP session.
void FIREWALL_RemoveAllSessions(int32_t how);
void FIREWALL_RemoveAllINTCPSessions(void);
// Closes the sessions of kind 0 that an arriving packet opened on the adapter
// (exclude 0) or on every other adapter (exclude 1).
void FIREWALL_RejectAllINSessions(FilterAdapter* adapter, int32_t exclude);

}  // extern "C"

#endif  // ZORV_KERNEL_FIREWALL_H
