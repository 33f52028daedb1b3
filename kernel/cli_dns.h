// DNS inspection: what the tunnel asks of it.
#ifndef ZORV_KERNEL_CLI_DNS_H
#define ZORV_KERNEL_CLI_DNS_H

#include "kcore.h"

struct IPPacket;

extern "C" {

// A packet the host sends (direction 0) or one that came out of the tunnel
// for the host (1): 0 it goes on (perhaps rewritten), 1 drop it. Filter
// lock 0 held.
int32_t DNS_CheckPacket(int32_t direction, IPPacket* packet);

// Starts looking for the gateway's DNS servers that answer. Filter lock 0
// held.
void DNS_FindAliveDnsServers(int32_t how);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_DNS_H
