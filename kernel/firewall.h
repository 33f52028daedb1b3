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

// Protocol area of a UDP session.
struct FwUdpArea {
    uint16_t local_port;  // network order; with remote_port the lookup key
    uint16_t remote_port;
    uint16_t local_ip_id;  // network order
    uint16_t remote_ip_id;
    uint64_t sample_time;  // clock of the last throughput sample, 0 none
};
static_assert(sizeof(FwUdpArea) == 16, "the UDP area is 16 bytes");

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
        FwUdpArea udp;
    };
    uint64_t close_tick;
    FirewallRejectFunction reject;
    FirewallSession* close_prev;
    FirewallSession* close_next;
    void* block;
    FirewallSession* hash_prev;
    FirewallSession* hash_next;
};

enum : uint32_t {
    FW_BLOCK_SESSIONS = 128,
    FW_MAX_BLOCKS = 512,
    FW_BUCKETS = 4096,
    FW_KEY_MAX = 40,
    FW_EVICT_PER_BLOCK = 4,
    FW_BLOCK_BYTES = 17448,   // memory figure of one block
    FW_BUCKET_BYTES = 32768,  // and of the bucket array
    FW_MIN_FRAME = 60,        // frames the firewall sends are padded to this
};

// Session kinds; FW_KIND_ANY in the bulk operations.
enum : uint8_t {
    FW_KIND_LOCAL = 0,
    FW_KIND_TUNNEL = 1,
    FW_KIND_ANY = 2,
};

// 128 sessions with the block's free list, close-by-timeout list (soonest
// due first) and its neighbours in the block list.
struct SessionBlock {
    FirewallSession sessions[FW_BLOCK_SESSIONS];
    FirewallSession* free_head;
    FirewallSession* close_head;
    uint32_t count;
    SessionBlock* prev;
    SessionBlock* next;
};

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
// The session of a connection seen in a packet (direction 1: sent by the
// local host), moved to the front of its chain; link addresses that are not
// all zero are taken over. Null when none matches or when disabled.
FirewallSession* FIREWALL_FindSession(const uint8_t* src_mac, const uint8_t* dst_mac,
                                      uint32_t src_ip, uint32_t dst_ip, uint8_t protocol,
                                      const uint8_t* key, uint32_t key_len, int32_t direction);
// A new session (in no close-by-timeout list yet), or null.
FirewallSession* FIREWALL_AddNewSession(uint8_t kind, FilterAdapter* adapter,
                                        const uint8_t* src_mac, const uint8_t* dst_mac,
                                        uint32_t src_ip, uint32_t dst_ip, uint8_t protocol,
                                        const uint8_t* key, uint32_t key_len,
                                        FirewallRejectFunction reject, int32_t direction);
// Places the session for closing ticks from now: 0, or 1 when disabled,
// ticks is 0 or the session null.
int32_t FIREWALL_AddForCloseByTimeout(FirewallSession* session, uint64_t ticks, uint8_t reject);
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
int32_t FIREWALL_AddStat(uint8_t kind, uint64_t time, uint64_t bytes, int32_t direction);
// Queues a copy of a frame (padded to 60 bytes) on a ready adapter, to the
// device (to_network) or the host: 0, or 1. Kind 1 sends nothing (0).
int32_t FIREWALL_SendBuffer(uint8_t kind, FilterAdapter* adapter, const uint8_t* data,
                            uint32_t length, int32_t to_network);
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
