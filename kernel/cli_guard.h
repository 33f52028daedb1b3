// Tunnel data protection and the tunnel timer.
#ifndef ZORV_KERNEL_CLI_GUARD_H
#define ZORV_KERNEL_CLI_GUARD_H

#include "cli_client.h"
#include "cli_guardwire.h"
#include "kcore.h"

struct ClientRecord;
struct IPPacket;

// TPROT_ names belong to the tunnel's data protection; the guarded-file list
// (FSFilter.h) has its own, GFILE_.
enum : uint32_t {
    TPROT_EPOCH_UNITS = 62500,            // counter units of one packet-key epoch
    TPROT_COUNTER_RESTART = 0xFFFFFFFFu,  // the next message restarts at 0, epoch 1
    TPROT_REPLAY_WINDOW = 1024,           // accepted counters remembered
    TPROT_DATA_HEAD = DATAW_PAYLOAD,
    TPROT_PORT = 87,
};

// Results of GuardTreatRecvPack.
enum : int32_t {
    TPROT_SHORT_DATAGRAM = -2845,
    TPROT_UNKNOWN_TYPE = -3283,
    TPROT_OFF = -2916,
    TPROT_OTHER_MAGIC = -3041,
    TPROT_SHORT_DATA = -2997,
    TPROT_BAD_DATA_MAC = -2975,
    TPROT_SHORT_KEYCHANGE = -3125,
    TPROT_KEYCHANGE_SESSION = -3130,
    TPROT_KEYCHANGE_MAC = -3139,
    TPROT_KEYCHANGE_NONCE = -3144,
    TPROT_BAD_OOB_MAC = -3097,
    TPROT_NOTICE_OTHER_MAGIC = -14,
    // Refused in-session notices.
    TPROT_NOTICE_LENGTH = -1,
    TPROT_NOTICE_STATE = -2,
    TPROT_NOTICE_CRC = -3,
    TPROT_NOTICE_MAGIC = -4,
    TPROT_NOTICE_MODE = -5,
};

// Refusals of a gateway's key-change acknowledgment; the result is the
// negated reason, which `client.keychange_error` keeps.
enum : uint32_t {
    KEYACK_SHORT = 1,
    KEYACK_SESSION = 2,
    KEYACK_MAC = 3,
    KEYACK_NONCE = 4,
    KEYACK_UNEXPECTED_BIT = 5,
    KEYACK_MISSING_BIT = 6,
    KEYACK_OTHER_GENERATION = 7,
    KEYACK_OTHER_MAGIC = 8,
};

// Gateway flag: its acknowledgments carry bit 0x10 in the type byte.
enum : uint32_t {
    GW_FLAG_ACK_BIT = 0x08,
};

// `client.tunnel_flags`.
enum : uint8_t {
    TUNNEL_PROTECTION_ON = 0x01,
    TUNNEL_KEYCHANGE_RUNNING = 0x02,
    TUNNEL_OWN_REQUEST_SENT = 0x04,
    TUNNEL_KEEPALIVE_WAIT = 0x10,
};

extern "C" {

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

// An outgoing inner packet (its record) as a protected data message in
// compack: the new UDP length, or 0 when it is not sent through the tunnel.
// Filter lock 0 held.
uint32_t GuardTreatSendPack(IPPacket* packet);
// A datagram from the gateway: 0 the record now describes the inner packet,
// 1 a control message was consumed, or a negative refusal. Filter lock 0
// held.
int32_t GuardTreatRecvPack(IPPacket* packet);
// The tunnel's module-wide state as a filter start leaves it: no key change,
// Magma protection chosen, no counter accepted.
void GuardStart(void);
// Forgets the counters accepted so far (a new receive key).
void GuardResetReplayWindow(void);

// Sends an out-of-band message of kind with length bytes of data: 0 sent
// (or held back while a key change runs), -1 too long for one datagram, -2
// no adapter or packet buffer. Filter lock 0 held.
int32_t GuardSendOOBData(uint16_t kind, const uint8_t* data, uint32_t length);
// Acknowledges the gateway's key-change message whose datagram the packet
// record describes, back to its sender. Filter lock 0 held.
void GuardSendKeyChAck(const IPPacket* packet);
// Acknowledges the access level (out-of-band kind 3) in state 7. Filter
// lock 0 held.
void GuardSendAccLvlUpdAck(void);

// The tunnel's work on every tick while connected; filter lock 0 held.
void GuardTreatTimer(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_GUARD_H
