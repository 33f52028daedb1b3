// Firewall session table: what the filter core and the adapters call.
#ifndef ZORV_KERNEL_FIREWALL_H
#define ZORV_KERNEL_FIREWALL_H

#include "kcore.h"

struct FilterAdapter;
struct FirewallSession;

typedef void (*FirewallRejectFunction)(FirewallSession* session);

// Protocol area of a TCP session.
struct FwTcpArea {
    uint16_t local_port;  // network order; with remote_port the lookup key
    uint16_t remote_port;
    uint32_t local_next_seq;  // network order
    uint32_t remote_next_seq;
    uint16_t local_ip_id;  // network order
    uint16_t remote_ip_id;
    uint64_t sample_time;  // clock of the last throughput sample, 0 none
    uint8_t fin_state;
    uint8_t syn_count;  // 3: established
    uint16_t mss;       // kept by the IP path's MSS clamping; 0 until set
    uint32_t timestamps;
    uint32_t local_tsval;  // network order
    uint32_t remote_tsval;
};
static_assert(sizeof(FwTcpArea) == 40, "the TCP area fills the protocol area");

// One connection, seen from the local host.
struct FirewallSession {
    uint8_t local_mac[6];
    uint8_t remote_mac[6];
    uint32_t local_ip;  // packet byte order
    uint32_t remote_ip;
    uint8_t protocol;
    uint8_t opened_outgoing;
    uint8_t reject_on_close;
    uint8_t kind;  // 0 local, 1 tunnel
    FilterAdapter* adapter;
    union {
        uint8_t proto_area[40];
        FwTcpArea tcp;
    };
    uint64_t close_tick;
    FirewallRejectFunction reject;
    FirewallSession* close_prev;
    FirewallSession* close_next;
    void* block;
    FirewallSession* hash_prev;
    FirewallSession* hash_next;
};

extern "C" {

// 0 ready, else failure.
int32_t FIREWALL_Initialize(void);
void FIREWALL_DeInitialize(void);
void FIREWALL_Enable(int32_t enable);
// 0 passes, non-zero refuses. direction 1: sent by the local host. The TCP
// session found or made goes to *session (null otherwise).
int32_t FIREWALL_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame,
                             uint8_t* ip_data, uint32_t length, int32_t direction,
                             FirewallSession** session);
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
