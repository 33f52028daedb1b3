// Tunnel handshake.
#ifndef ZORV_KERNEL_CLI_SYN_H
#define ZORV_KERNEL_CLI_SYN_H

#include "kcore.h"

enum : int32_t {
    SYN_NOT_HANDSHAKE = -14,  // not a handshake datagram (wrong magic)
};

extern "C" {

// Treats one handshake datagram of the gateway (its UDP payload); with
// check_only set, only tells whether it starts with the configured protocol
// magic (0 = it does).
int32_t ClientTreatSynPacket(const uint8_t* message, uint32_t length, uint32_t* out_length,
                             int32_t check_only);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_SYN_H
