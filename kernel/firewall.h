// Firewall session table: what the filter core and the adapters call. The
// session records and what the per-protocol trackers call of the table are
// in fw_session.h, below both.
#ifndef ZORV_KERNEL_FIREWALL_H
#define ZORV_KERNEL_FIREWALL_H

#include "fw_session.h"
#include "kcore.h"

extern "C" {

// The table and its clocks; filter lock 0 guards them all.
extern int32_t firewallenabled;
extern FirewallSession* fw_harray[FW_BUCKETS];
extern SessionBlock* sessionblocksbuffer;
extern uint64_t fw_curtick;
extern uint64_t fw_curtick_old;
extern uint64_t fw_tcp_vpn_close_on_disconnect_tick;
extern uint64_t fw_datalen, fw_worktime, fw_TUNdatalen, fw_TUNworktime;

// Bucket of a session's addresses (as the packet stores them) and protocol.
uint32_t FIREWALL_Hash(uint32_t local_ip, uint32_t remote_ip, uint8_t protocol);
int32_t FIREWALL_DeleteFromCloseByTimeout(FirewallSession* session);
// Removes a session silently / closes it (its reject function first): 0 or 1.
int32_t FIREWALL_RemoveSession(FirewallSession* session);
int32_t FIREWALL_RejectSession(FirewallSession* session);
// Closes every due session; then reclaims one empty block.
void FIREWALL_CheckForClosedSessionsByTimeout(void);
// Frees the first empty block after the first one, when at least three
// blocks exist and the others keep 128 free records.
void FIREWALL_CheckEmptyBlocks(void);
// Sessions in use, memory in bytes, throughput and tunnel throughput (bytes
// per 2^20 clock units); each pointer may be null.
void FIREWALL_GetInformation(uint32_t* sessions, uint32_t* memory, uint32_t* throughput,
                             uint32_t* tunnel_throughput);
// Bulk closing of the sessions opened by outgoing packets / of all, with the
// selection of FIREWALL_RejectAllINSessions and a kind.
void FIREWALL_RejectAllOUTSessions(FilterAdapter* adapter, int32_t exclude, uint8_t kind);
void FIREWALL_RejectAllSessions(FilterAdapter* adapter, int32_t exclude, uint8_t kind);

// 0 ready, else failure.
int32_t FIREWALL_Initialize(void);
void FIREWALL_DeInitialize(void);
// The previous value; a change to enabled starts a fresh table.
int32_t FIREWALL_Enable(int32_t enable);
// 0 passes, non-zero refuses. direction 1: sent by the local host. The TCP
// session found or made goes to *session (null otherwise).
int32_t FIREWALL_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame,
                             uint8_t* ip_data, uint32_t length, int32_t direction,
                             FirewallSession** session);
void FIREWALL_Timer(void);
void FIREWALL_RemoveAllSessionsByAdapter(FilterAdapter* adapter, int32_t how);
// Arms (non-zero) or disarms the reset of every tunnel session at the next
// tick; the stored tick.
uint64_t FIREWALL_EnableTcpVpnCloseOnDisconnect(int32_t enable);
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
