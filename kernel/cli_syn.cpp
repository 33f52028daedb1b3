// Tunnel handshake. Until it is built, no datagram is a handshake datagram.
#include "cli_syn.h"

extern "C" {

int32_t ClientTreatSynPacket(const uint8_t* message, uint32_t length, uint32_t* out_length,
                             int32_t check_only) {
    (void)message;
    (void)length;
    (void)check_only;
    if (out_length) {
        *out_length = 0;
    }
    return SYN_NOT_HANDSHAKE;
}

}  // extern "C"
