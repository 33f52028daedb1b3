// DNS inspection. Until it is built, nothing is probed and every packet goes
// on unchanged.
#include "cli_dns.h"

extern "C" {

int32_t DNS_CheckPacket(int32_t direction, IPPacket* packet) {
    (void)direction;
    (void)packet;
    return 0;
}

void DNS_FindAliveDnsServers(int32_t how) {
    (void)how;
}

}  // extern "C"
