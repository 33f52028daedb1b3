// Tunnel data protection and the tunnel timer.
#ifndef ZORV_KERNEL_CLI_GUARD_H
#define ZORV_KERNEL_CLI_GUARD_H

#include "kcore.h"

struct ClientRecord;
struct IPPacket;

enum : uint32_t {
    GUARD_EPOCH_UNITS = 62500,        // counter units of one packet-key epoch
    GUARD_COUNTER_RESTART = 0xFFFFFFFFu,  // the next message restarts at 0, epoch 1
    GUARD_REPLAY_WINDOW = 1024,           // accepted counters remembered
    GUARD_DATA_HEAD = 26,
    GUARD_TUNNEL_PORT = 87,
};

// Results of GuardTreatRecvPack.
enum : int32_t {
    GUARD_SHORT_DATAGRAM = -2845,
    GUARD_UNKNOWN_TYPE = -3283,
    GUARD_PROTECTION_OFF = -2916,
    GUARD_OTHER_MAGIC = -3041,
    GUARD_SHORT_DATA = -2997,
    GUARD_BAD_DATA_MAC = -2975,
};

// `client.tunnel_flags`.
enum : uint8_t {
    TUNNEL_PROTECTION_ON = 0x01,
    TUNNEL_KEYCHANGE_RUNNING = 0x02,
    TUNNEL_OWN_REQUEST_SENT = 0x04,
    TUNNEL_KEEPALIVE_WAIT = 0x10,
};

extern "C" {

// Key-change state of the data protection.
extern uint32_t keychange_attempts;
extern uint32_t keychange_notready;
extern uint32_t keychange_lastfail;
extern uint32_t keychange_retry_tick;
// Magma protection chosen by the service (control code 37); on by default.
extern uint32_t magma_enabled;

// The packet-key epoch of a counter value.
uint32_t GuardKeyEpoch(uint32_t counter);
// A packet key: the base key encrypted with Magma OFB as 4 blocks under a
// data key, the epoch in both halves of the initial value.
void GuardMakePacketKey(uint8_t* out, const uint8_t* base_key, const uint8_t* data_key,
                        uint32_t epoch);
// Recomputes c->send_packet_key for c->send_counter when its epoch changed.
void UpdatePacketKey(ClientRecord* c);

// Identification of the next outer IPv4 header the core builds.
extern uint16_t clientnextpackid;
// Type of service and time to live of the IPv4 headers the core builds.
extern uint8_t FLT_IPH_TOS;
extern uint8_t FLT_IPH_DEFTTL;

// An outgoing inner packet (its record) as a protected data message in
// compack: the new UDP length, or 0 when it is not sent through the tunnel.
// Filter lock 0 held.
uint32_t GuardTreatSendPack(IPPacket* packet);
// A datagram from the gateway: 0 the record now describes the inner packet,
// 1 a control message was consumed, or a negative refusal. Filter lock 0
// held.
int32_t GuardTreatRecvPack(IPPacket* packet);
// Forgets the counters accepted so far (a new receive key).
void GuardResetReplayWindow(void);

// Sends an out-of-band message of kind with length bytes of data: 0 sent,
// -1 too long, -2 no packet buffer. Filter lock 0 held.
int32_t GuardSendOOBData(uint16_t kind, const uint8_t* data, uint32_t length);

// The tunnel's work on every tick while connected; filter lock 0 held.
void GuardTreatTimer(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_GUARD_H
