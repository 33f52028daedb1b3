// Tunnel data protection and timer: the packet keys; the rest is not built
// yet.
#include "cli_guard.h"

#include "cli_client.h"
#include "gost/msk_drv.h"

extern "C" {

uint32_t keychange_attempts;
uint32_t keychange_notready;
uint32_t keychange_lastfail;
uint32_t keychange_retry_tick;
uint32_t magma_enabled = 1;

uint32_t GuardKeyEpoch(uint32_t counter) {
    return counter == GUARD_COUNTER_RESTART ? 1 : counter / GUARD_EPOCH_UNITS + 1;
}

void GuardMakePacketKey(uint8_t* out, const uint8_t* base_key, const uint8_t* data_key,
                        uint32_t epoch) {
    kmemcpy(out, base_key, 32);
    EncipherData8SAMAGMAOFB(data_key, out, 4, epoch, epoch);
}

void UpdatePacketKey(ClientRecord* c) {
    if (!c) {
        return;
    }
    const uint32_t epoch = GuardKeyEpoch(c->send_counter);
    if (epoch != c->send_key_epoch) {
        GuardMakePacketKey(c->send_packet_key, c->base_key, c->send_data_key, epoch);
        c->send_key_epoch = epoch;
    }
}

void GuardTreatTimer(void) {}

int32_t GuardSendOOBData(uint16_t kind, const uint8_t* data, uint32_t length) {
    (void)kind;
    (void)data;
    (void)length;
    return -2;  // nothing is sent until the data protection is built
}

}  // extern "C"
