// Proxy relay state and the questions the rest of the core asks about it.
#ifndef ZORV_KERNEL_CLI_PROX_H
#define ZORV_KERNEL_CLI_PROX_H

#include "kcore.h"

struct IPPacket;

enum : int32_t {
    PROXY_STATE_TCP = 18,
    PROXY_STATE_UDP = 19,
    PROXY_STATE_NONE = 20,
};

extern "C" {

extern int32_t p_ProxyState;
extern int32_t p_UseProxy;
// The proxy the service chose (control codes 18 to 20); addresses and ports
// as the service hands them.
extern uint32_t p_TCPProxyIP;
extern uint16_t p_TCPProxyPort;
extern uint32_t p_ProxyType;
extern uint32_t p_ProxyFlags;
extern uint32_t p_UDPMyIP;
extern uint32_t p_UDPProxyIP;
extern uint16_t p_UDPMyPort;
extern uint16_t p_UDPProxyPort;
extern uint32_t proxifynotstdftpport;

// Non-zero when the packet goes to or comes from the configured proxy.
int32_t ProxyCheckIsPacketToProxy(const IPPacket* packet);
// 1 when the address is the configured proxy's.
int32_t ProxyCheckIsProxyIP(uint32_t address);

// Relay wrapping of a packet leaving by the port of `side`: 1 when it was
// rewritten into proxypack (the record then points there), else 0.
int32_t ChangeProxyPacketACC(IPPacket* packet, int32_t side);
// Translations into and out of the tunnel: 0, or non-zero when the relay
// took the packet.
int32_t MakeProxyFromTerm(IPPacket* packet);
int32_t MakeProxyFromNetw(IPPacket* packet);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_PROX_H
