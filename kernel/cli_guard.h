// Tunnel data protection and the tunnel timer.
#ifndef ZORV_KERNEL_CLI_GUARD_H
#define ZORV_KERNEL_CLI_GUARD_H

#include "kcore.h"

struct ClientRecord;

enum : uint32_t {
    GUARD_EPOCH_UNITS = 62500,        // counter units of one packet-key epoch
    GUARD_COUNTER_RESTART = 0xFFFFFFFFu,  // the next message restarts at 0, epoch 1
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

// Sends an out-of-band message of kind with length bytes of data: 0 sent,
// -1 too long, -2 no packet buffer. Filter lock 0 held.
int32_t GuardSendOOBData(uint16_t kind, const uint8_t* data, uint32_t length);

// The tunnel's work on every tick while connected; filter lock 0 held.
void GuardTreatTimer(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_GUARD_H
