// UDP tracking of the firewall: one session per pair of ports, kept for the
// UDP idle timeout after its last datagram. The packet path does not call
// it; the firewall tracks TCP only.
#ifndef ZORV_KERNEL_FW_UDP_H
#define ZORV_KERNEL_FW_UDP_H

#include "kcore.h"

struct FilterAdapter;
struct FirewallSession;

extern "C" {

// 0 accept, 1 reject; *session (may be null) the session found or made.
// direction 1: sent by the local host. kind: 0 local, 1 tunnel session.
int32_t FW_UDP_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame, uint8_t* ip,
                           uint32_t header_len, uint32_t total_len, int32_t direction,
                           FirewallSession** session);

}  // extern "C"

#endif  // ZORV_KERNEL_FW_UDP_H
