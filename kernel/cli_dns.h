// DNS inspection: what the tunnel asks of it.
#ifndef ZORV_KERNEL_CLI_DNS_H
#define ZORV_KERNEL_CLI_DNS_H

#include "kcore.h"

extern "C" {

// Starts looking for the gateway's DNS servers that answer. Filter lock 0
// held.
void DNS_FindAliveDnsServers(int32_t how);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_DNS_H
