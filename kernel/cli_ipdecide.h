// IP path: the decision on every IPv4 packet of a received frame, by its side
// and the tunnel state.
#ifndef ZORV_KERNEL_CLI_IPDECIDE_H
#define ZORV_KERNEL_CLI_IPDECIDE_H

#include "kcore.h"

struct FilterAdapter;
struct FilterPort;

extern "C" {

// One IPv4 packet of a frame received on port (its side tells where it came
// from) of adapter, under filter lock 0: IP_PASS, IP_CONSUMED or
// IP_NOT_QUEUED. The packet's record carries adapter and port to every check
// it meets.
uint32_t IPPacketReceived(FilterAdapter* adapter, FilterPort* port, uint8_t* frame,
                          uint32_t link_len, uint8_t* ip_header, uint32_t length);

// Learns the tunnel adapter's address and MAC from a handshake packet seen on
// adapter (outbound 1: sent by the local host, its source; else its
// destination).
void StoreVPNAdapterInfo(FilterAdapter* adapter, uint32_t src_addr, uint32_t dst_addr,
                         const uint8_t* frame, int32_t outbound);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_IPDECIDE_H
