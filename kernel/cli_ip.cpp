// IP path. Until the path itself is built, every packet passes.
#include "cli_ip.h"

extern "C" {

IPInfo ipinfo[2];

void IPStart(IPInfo* state) {
    if (state) {
        state->aging_tick = -1;
    }
}

void IPStop(IPInfo* state) {
    if (state) {
        kmemset(state, 0, sizeof(*state));
    }
}

void IPTreatPort(IPInfo* state) {
    (void)state;
}

uint32_t IPPacketReceived(uint8_t* frame, uint32_t link_len, uint8_t* ip_header, uint32_t length) {
    (void)frame;
    (void)link_len;
    (void)ip_header;
    (void)length;
    return IP_PASS;
}

}  // extern "C"
