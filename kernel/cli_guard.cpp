// Tunnel data protection and timer. Nothing to do until they are built.
#include "cli_guard.h"

extern "C" {

uint32_t keychange_attempts;
uint32_t keychange_notready;
uint32_t keychange_lastfail;
uint32_t keychange_retry_tick;
uint32_t magma_enabled = 1;

void GuardTreatTimer(void) {}

int32_t GuardSendOOBData(uint16_t kind, const uint8_t* data, uint32_t length) {
    (void)kind;
    (void)data;
    (void)length;
    return -2;  // nothing is sent until the data protection is built
}

}  // extern "C"
