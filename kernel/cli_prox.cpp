// Proxy relay. No proxy is in use until the relay is built: packets pass
// through it unchanged.
#include "cli_prox.h"

extern "C" {

int32_t p_ProxyState = PROXY_STATE_NONE;
int32_t p_UseProxy;
uint32_t p_TCPProxyIP;
uint16_t p_TCPProxyPort;
uint32_t p_ProxyType;
uint32_t p_ProxyFlags;
uint32_t p_UDPMyIP;
uint32_t p_UDPProxyIP;
uint16_t p_UDPMyPort;
uint16_t p_UDPProxyPort;
uint32_t proxifynotstdftpport;

int32_t ProxyCheckIsPacketToProxy(const IPPacket* packet) {
    (void)packet;
    return 0;
}

int32_t ProxyCheckIsProxyIP(uint32_t address) {
    (void)address;
    return 0;
}

int32_t ChangeProxyPacketACC(IPPacket* packet, int32_t side) {
    (void)packet;
    return side == 0 || side == 1 ? 0 : 1;
}

int32_t MakeProxyFromTerm(IPPacket* packet) {
    (void)packet;
    return 0;
}

int32_t MakeProxyFromNetw(IPPacket* packet) {
    (void)packet;
    return 0;
}

}  // extern "C"
