// DNS inspection. Nothing is probed until it is built.
#include "cli_dns.h"

extern "C" {

void DNS_FindAliveDnsServers(int32_t how) {
    (void)how;
}

}  // extern "C"
