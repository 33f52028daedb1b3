// The SOCKS relay of the tunnel's datagrams and the translation of packets
// of terminals behind other adapters to the tunnel adapter's address.
#ifndef ZORV_KERNEL_CLI_PROX_H
#define ZORV_KERNEL_CLI_PROX_H

#include "cli_filt.h"
#include "kcore.h"

struct FrameBuffer;
struct IPPacket;

enum : int32_t {
    PROXY_STATE_TCP = 18,
    PROXY_STATE_UDP = 19,
    PROXY_STATE_NONE = 20,
    PROXY_TYPE_SOCKS5 = 1,  // the only proxy type acted on
    PROXY_TYPE_LAST = 2,
};

extern "C" {

extern int32_t p_ProxyState;
extern int32_t p_UseProxy;
// The proxy the service chose (control codes 18 to 20); addresses and ports
// in host order.
extern uint32_t p_TCPProxyIP;
extern uint16_t p_TCPProxyPort;
extern int32_t p_ProxyType;  // -1 until code 18 names one
extern uint32_t p_ProxyFlags;
extern uint32_t p_UDPMyIP;
extern uint32_t p_UDPProxyIP;
extern uint16_t p_UDPMyPort;
extern uint16_t p_UDPProxyPort;
// Link address of the proxy's side, learnt from the frames exchanged with
// the TCP proxy: where relay frames are sent.
extern uint8_t p_MAC[6];

// For a packet of the current port: 2 for a datagram to or from the relay
// endpoint, 1 for a segment to or from the TCP proxy, else 0. A datagram
// from the relay that carries the tunnel (one ChangeProxyPacketACC opens)
// is 0: the IP path opens it.
int32_t ProxyCheckIsPacketToProxy(const IPPacket* packet);
// 1 when the address is the configured proxy's.
int32_t ProxyCheckIsProxyIP(uint32_t address);

// Relay wrapping of a tunnel datagram (side 0: into a relay request; side
// 1: out of a relay answer): 1 when it was rewritten into proxypack (the
// record then points there and the link header of the record's frame is
// rewritten), else 0. Any other side: 1, nothing changed.
int32_t ChangeProxyPacketACC(IPPacket* packet, int32_t side);
// ChangeProxyPacketACC on a frame buffer of an Ethernet frame; a rewritten
// packet replaces the frame's. The buffer holds PROXY_FRAME_SPARE bytes
// more than the frame. 0.
int32_t ChangeProxyPacketSD(FrameBuffer* frame, int32_t side);
// Translations into and out of the tunnel; 0.
int32_t MakeProxyFromTerm(IPPacket* packet);
int32_t MakeProxyFromNetw(IPPacket* packet);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_PROX_H
