// ICMP: error messages the network sends about the tunnel's own datagrams,
// and error messages the core sends the host.
#ifndef ZORV_KERNEL_CLI_ICMP_H
#define ZORV_KERNEL_CLI_ICMP_H

#include "cli_wire.h"
#include "kcore.h"

struct IPPacket;

// Codes of a destination-unreachable error, and of a time exceeded.
enum : uint8_t {
    ICMP_NET_UNREACHABLE = 0,
    ICMP_HOST_UNREACHABLE = 1,
    ICMP_FRAGMENTATION_NEEDED = 4,
    ICMP_SOURCE_HOST_ISOLATED = 8,
    ICMP_NET_PROHIBITED = 9,
    ICMP_HOST_PROHIBITED = 10,
    ICMP_UNREACHABLE_LAST_KNOWN = 15,  // codes above it are sent too
    ICMP_FRAGMENT_REASSEMBLY = 1,      // time exceeded while reassembling
};

// Verdicts of ICMPTreatErrorPack.
enum : int32_t {
    ICMP_NOT_TUNNEL = 0,     // not about the tunnel: the local filter decides
    ICMP_MALFORMED = 1,      // drop, counted as prohibited
    ICMP_FIREWALL = -1,      // about a datagram to the gateway: the firewall decides
    ICMP_TAKEN = -2,         // taken: drop without counting
};

extern "C" {

// Identification of the next ICMP message the core builds.
extern uint16_t nexticmpid;

// Judges an ICMP packet that arrived on the network side while the tunnel is
// connected; a redirect about a tunnel datagram is held in the host-side
// port. Filter lock 0 held.
int32_t ICMPTreatErrorPack(IPPacket* packet);
// Sends the packet's sender an ICMP error of type and code (pointer: the
// parameter-problem pointer); nothing when the packet may not be answered or
// the message is not one the core sends. Filter lock 0 held.
void ICMPOutput(IPPacket* packet, uint8_t pointer, uint8_t type, uint8_t code);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_ICMP_H
