// ARP answers for the tunnel's addresses.
#ifndef ZORV_KERNEL_CLI_ARP_H
#define ZORV_KERNEL_CLI_ARP_H

#include "cli_wire.h"
#include "kcore.h"

struct FilterAdapter;
struct FilterPort;

extern "C" {

// Answers the host's ARP request for an address the tunnel serves (address
// entry of kind 3, 4 or 5) with the gateway's MAC: 1 when an answer was
// queued on the request's adapter and port, else 0. frame is the Ethernet
// header of hdrlen bytes, arp the arplen bytes behind it. Filter lock 0 held.
int32_t ARPPacketReceived(FilterAdapter* adapter, const FilterPort* port, const uint8_t* frame,
                          uint32_t hdrlen, const uint8_t* arp, uint32_t arplen);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_ARP_H
