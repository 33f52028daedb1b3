// Recognisers of link-level protocols in Ethernet frames. The engine keeps
// them for frames it may one day want to tell apart; nothing calls them.
#ifndef ZORV_KERNEL_CLI_PROTOCOLS_H
#define ZORV_KERNEL_CLI_PROTOCOLS_H

#include "kcore.h"

extern "C" {

// ARP for IPv4 over Ethernet: 1 request, 2 reply, 3 another operation; 0 not
// such a frame.
int32_t IsArpPacket(const uint8_t* frame, uint32_t length);
// BOOTP between ports 67 and 68 over Ethernet hardware: the op (1 request,
// 2 reply), else 0.
int32_t IsBootpPacket(const uint8_t* frame, uint32_t length);
// BOOTP carrying the DHCP magic cookie: 1, else 0.
int32_t IsDhcpPacket(const uint8_t* frame, uint32_t length);
// EAPOL carrying EAP-TLS: 1 request, 2 response, else 0.
int32_t IsEapTlsPacket(const uint8_t* frame, uint32_t length);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_PROTOCOLS_H
