// The firewall's session records and the table operations the per-protocol
// trackers (fw_ip.h, fw_udp.h) call: the floor both the table and its
// trackers stand on, so that neither includes the other's header. The table
// (firewall.cpp) defines the operations.
#ifndef ZORV_KERNEL_FW_SESSION_H
#define ZORV_KERNEL_FW_SESSION_H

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
// Adds a tracked packet's bytes and time to the throughput statistics.
int32_t FIREWALL_AddStat(uint8_t kind, uint64_t time, uint64_t bytes, int32_t direction);
// Queues a copy of a frame (padded to 60 bytes) on a ready adapter, to the
// device (to_network) or the host: 0, or 1. Kind 1 sends nothing (0).
int32_t FIREWALL_SendBuffer(uint8_t kind, FilterAdapter* adapter, const uint8_t* data,
                            uint32_t length, int32_t to_network);

}  // extern "C"

#endif  // ZORV_KERNEL_FW_SESSION_H
