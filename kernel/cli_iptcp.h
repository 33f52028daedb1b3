// Packets into the tunnel: a host packet protected and queued towards the
// gateway, TCP segments clamped to and cut for what the tunnel adapter
// carries.
#ifndef ZORV_KERNEL_CLI_IPTCP_H
#define ZORV_KERNEL_CLI_IPTCP_H

#include "kcore.h"

struct FirewallSession;
struct IPPacket;

// Results of IPTunnelSend.
enum : int32_t {
    IP_TUNNEL_QUEUED = 0,
    IP_TUNNEL_REFUSED = 1,  // the relay took it or the tunnel refused it
    IP_TUNNEL_NOT_QUEUED = 2,
};

extern "C" {

// A host packet for a protected address, whole: counted, offered to the
// relay, protected, given the Ethernet header towards the gateway and
// queued.
int32_t IPTunnelSend(IPPacket* packet);
// Cuts an outbound TCP segment whose data exceed the session's segment
// size into segments that each go through IPTunnelSend: 0 when the segment
// needs no cutting, else the verdict of the cutting (IP_CONSUMED or
// IP_NOT_QUEUED).
uint32_t IPCutTcpSegment(IPPacket* packet, FirewallSession* session);
// The largest TCP data the tunnel adapter carries behind a TCP header of
// tcp_header_len bytes, or 0 or less when there is no such bound.
int32_t IPTunnelSegmentLimit(uint32_t tcp_header_len);
// Clamps the MSS option of a TCP segment to what the tunnel adapter carries:
// 1 when the segment changed.
int32_t ChangeMSS(IPPacket* packet, FirewallSession* session);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_IPTCP_H
