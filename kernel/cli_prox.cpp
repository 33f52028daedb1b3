// The SOCKS relay (RFC 1928 UDP requests) of the tunnel's own datagrams,
// the recognition of the host's traffic with the configured proxies, and
// the translation of terminals' packets to the tunnel adapter's address.
// The relay header is read through the span reader; the IP and UDP headers
// around it are fixed layouts, checked once against the packet's bounds.
#include "cli_prox.h"

#include "cli_client.h"
#include "cli_filt.h"
#include "cli_fram.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_tcpn.h"
#include "cli_span.h"
#include "cli_udp.h"
#include "cli_wire.h"

namespace {

constexpr uint32_t LINK_HEADER = ETH_HEADER_LEN;
constexpr uint32_t WRAP_MIN_TOTAL = IPV4_HEADER + UDP_HEADER;
constexpr uint32_t UNWRAP_MIN_TOTAL = WRAP_MIN_TOTAL + SOCKS_UDP_HEADER;
constexpr uint32_t UNWRAP_MIN_PAYLOAD = UDP_HEADER + SOCKS_UDP_HEADER;
constexpr uint32_t MAX_TOTAL = 0xFFFF;

bool Translating() {
    return (client.proto_flags & PROTO_OTHER_TUNNEL_ADDR) != 0;
}

bool ProxyInUse() {
    return p_UseProxy != 0 && p_ProxyState != PROXY_STATE_NONE &&
           p_ProxyType == PROXY_TYPE_SOCKS5;
}

bool RelayActive() {
    return ProxyInUse() && p_ProxyState == PROXY_STATE_UDP &&
           client.state == CLIENT_STATE_CONNECTED && proxypack != nullptr;
}

bool Unicast(const uint8_t* mac) {
    bool zero = true, ones = true;
    for (uint32_t i = 0; i < ETH_ADDR_LEN; ++i) {
        zero = zero && mac[i] == 0x00;
        ones = ones && mac[i] == 0xFF;
    }
    return !zero && !ones;
}

// An unfragmented UDP datagram whose record and header agree on its size.
bool WholeUdp(const IPPacket* p, uint32_t min_total) {
    if (!p->ip_header || p->protocol != IP_PROTO_UDP || p->header_len < IPV4_HEADER ||
        p->payload_len < UDP_HEADER) {
        return false;
    }
    const uint16_t frag = LoadBE16(p->ip_header + IPV4_FRAGMENT);
    if ((frag & (IPV4_FRAG_MF | IPV4_FRAG_OFFSET)) != 0 ||
        (p->ip_flags & IP_FLAG_MORE_FRAGMENTS)) {
        return false;
    }
    const uint32_t total = p->header_len + p->payload_len;
    return total >= min_total && total <= IPv4TotalLen(p->ip_header);
}

// A tunnel datagram of the host that goes to the relay wrapped.
bool Wrappable(const IPPacket* p) {
    return WholeUdp(p, WRAP_MIN_TOTAL) &&
           p->header_len + p->payload_len + SOCKS_UDP_HEADER <= MAX_TOTAL &&
           p->src_addr == client.local_addr && p->dst_addr == ClientGateway() &&
           p->src_port == client.local_port && p->dst_port == TPROT_PORT;
}

// A relay datagram that carries a datagram of the gateway's tunnel port.
// The minimum total length counts a bare IPv4 header: with options the
// payload itself must still hold the UDP and the SOCKS header.
bool Unwrappable(const IPPacket* p) {
    // The least lengths of the fixed headers are checked once; the relay header is
    // read through the span reader below.
    if (!WholeUdp(p, UNWRAP_MIN_TOTAL) || p->payload_len < UNWRAP_MIN_PAYLOAD ||
        p->src_addr != p_UDPProxyIP ||
        p->dst_addr != p_UDPMyIP || p->src_port != p_UDPProxyPort ||
        p->dst_port != p_UDPMyPort) {
        return false;
    }
    const uint8_t* udp = p->ip_header + p->header_len;
    WireReader socks(udp + UDP_HEADER, p->payload_len - UDP_HEADER);
    const uint16_t reserved = socks.u16be();
    const uint8_t fragment = socks.u8();
    const uint8_t atyp = socks.u8();
    const uint32_t addr = socks.u32be();
    const uint16_t port = socks.u16be();
    return socks.ok() && reserved == 0 && fragment == 0 && atyp == SOCKS_ATYP_IPV4 &&
           addr == ClientGateway() && port == TPROT_PORT &&
           IsInvalidUdpTcpChkSum(p->src_addr, p->dst_addr, IP_PROTO_UDP, udp, p->payload_len) == 0;
}

// Rewrites the record's datagram into proxypack with new addresses and
// ports, the SOCKS header added (grow) or removed (shrink), and both
// checksums recomputed.
void Rewrite(IPPacket* p, uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, bool grow) {
    const uint32_t hl = p->header_len;
    const uint8_t* udp_in = p->ip_header + hl;
    const uint32_t socks = SOCKS_UDP_HEADER;
    const uint32_t data = p->payload_len - UDP_HEADER - (grow ? 0u : socks);
    const uint32_t udp_len = UDP_HEADER + data + (grow ? socks : 0u);

    uint8_t* ip = proxypack;
    kmemcpy(ip, p->ip_header, hl + UDP_HEADER);
    uint8_t* udp = ip + hl;
    uint8_t* out = udp + UDP_HEADER;
    if (grow) {
        WireWriter w(out, SOCKS_UDP_HEADER);
        w.u16be(0);  // reserved
        w.u8(0);     // fragment
        w.u8(SOCKS_ATYP_IPV4);
        w.u32be(ClientGateway());
        w.u16be(TPROT_PORT);
        out += SOCKS_UDP_HEADER;
        kmemcpy(out, udp_in + UDP_HEADER, data);
    } else {
        kmemcpy(out, udp_in + UDP_HEADER + SOCKS_UDP_HEADER, data);
    }
    ip[IPV4_PROTOCOL] = IP_PROTO_UDP;
    StoreBE32(ip + IPV4_SRC, src);
    StoreBE32(ip + IPV4_DST, dst);
    StoreBE16(ip + IPV4_TOTAL_LEN, static_cast<uint16_t>(hl + udp_len));
    SetIPv4HeaderChecksum(ip, hl);
    StoreBE16(udp + UDP_SRC_PORT, sport);
    StoreBE16(udp + UDP_DST_PORT, dport);
    StoreBE16(udp + UDP_LENGTH, static_cast<uint16_t>(udp_len));
    CalcUdpTcpChkSum(src, dst, IP_PROTO_UDP, udp, udp_len);

    p->ip_header = ip;
    p->src_addr = src;
    p->dst_addr = dst;
    p->src_port = sport;
    p->dst_port = dport;
    p->payload_len = udp_len;
}

AddressEntry* PeerEntry(const IPPacket* p) {
    const int32_t i = p->addr_index;
    return i >= 0 && i < static_cast<int32_t>(ADDR_TABLE_ENTRIES) ? &client.stats[i] : nullptr;
}

// The transport checksum of the packet with the source taken as src.
void TransportChecksum(IPPacket* p, uint32_t src) {
    CalcUdpTcpChkSum(src, p->dst_addr, p->protocol, p->ip_header + p->header_len,
                     p->payload_len);
}

// UDP: checksum; TCP: FTP translation, then checksum; with the source
// taken as src. Other protocols are left alone.
void TranslateTransport(IPPacket* p, int32_t direction, uint32_t src) {
    if (p->protocol == IP_PROTO_TCP) {
        TCPNAT_ProxifyTCP(p, direction);
    } else if (p->protocol != IP_PROTO_UDP) {
        return;
    }
    TransportChecksum(p, direction == 0 ? src : p->src_addr);
}

}  // namespace

extern "C" {

int32_t p_ProxyState = PROXY_STATE_NONE;
int32_t p_UseProxy;
uint32_t p_TCPProxyIP;
uint16_t p_TCPProxyPort;
int32_t p_ProxyType = -1;
uint32_t p_ProxyFlags;
uint32_t p_UDPMyIP;
uint32_t p_UDPProxyIP;
uint16_t p_UDPMyPort;
uint16_t p_UDPProxyPort;
uint8_t p_MAC[6];

int32_t ProxyCheckIsPacketToProxy(const IPPacket* packet) {
    const FilterPort* port = packet ? packet->port : nullptr;
    if (!port || !ProxyInUse()) {
        return 0;
    }
    const bool host = port->side == PORT_SIDE_HOST;
    const uint32_t addr = host ? packet->dst_addr : packet->src_addr;
    const uint16_t at = host ? packet->dst_port : packet->src_port;
    if (packet->protocol == IP_PROTO_UDP) {
        if (addr != p_UDPProxyIP || at != p_UDPProxyPort) {
            return 0;
        }
        // The relay's datagrams of the tunnel are opened by the IP path.
        return !host && RelayActive() && Unwrappable(packet) ? 0 : 2;
    }
    if (packet->protocol != IP_PROTO_TCP || addr != p_TCPProxyIP || at != p_TCPProxyPort) {
        return 0;
    }
    if (p_ProxyState == PROXY_STATE_TCP && packet->frame && packet->link_len >= ETH_TYPE) {
        const uint8_t* mac = packet->frame + (host ? ETH_DST : ETH_SRC);
        if (Unicast(mac)) {
            kmemcpy(p_MAC, mac, ETH_ADDR_LEN);
        }
    }
    return 1;
}

int32_t ProxyCheckIsProxyIP(uint32_t address) {
    return ProxyInUse() && (address == p_TCPProxyIP || address == p_UDPProxyIP) ? 1 : 0;
}

int32_t ChangeProxyPacketACC(IPPacket* packet, int32_t side) {
    if (side != PORT_SIDE_HOST && side != PORT_SIDE_NETWORK) {
        return 1;
    }
    if (!packet || !RelayActive()) {
        return 0;
    }
    const bool link = packet->frame && packet->link_len == LINK_HEADER;
    if (side == PORT_SIDE_HOST) {
        if (!Wrappable(packet)) {
            return 0;
        }
        Rewrite(packet, p_UDPMyIP, p_UDPProxyIP, p_UDPMyPort, p_UDPProxyPort, true);
        if (link) {
            FrameMakeHeader(packet->frame, p_MAC, client.adapter_mac);
        }
        return 1;
    }
    if (!Unwrappable(packet)) {
        return 0;
    }
    Rewrite(packet, ClientGateway(), client.local_addr, TPROT_PORT, client.local_port, false);
    if (link) {
        FrameMakeHeader(packet->frame, client.adapter_mac, client.gw_mac);
    }
    return 1;
}

int32_t ChangeProxyPacketSD(FrameBuffer* frame, int32_t side) {
    // The wrapped frame's length must still fit its 16-bit field.
    if (!frame || frame->hdrlen != LINK_HEADER ||
        frame->framelen < LINK_HEADER + WRAP_MIN_TOTAL ||
        frame->framelen + SOCKS_UDP_HEADER > MAX_TOTAL) {
        return 0;
    }
    uint8_t* bytes = FrameBytes(frame);
    uint8_t* ip = bytes + LINK_HEADER;
    const uint32_t room = frame->framelen - LINK_HEADER;
    const uint32_t hl = IPv4HeaderLen(ip);
    const uint32_t total = IPv4TotalLen(ip);
    if (IPv4Version(ip) != IPV4_VERSION || hl < IPV4_HEADER || total > room ||
        hl + UDP_HEADER > total) {
        return 0;
    }
    IPPacket p;
    kmemset(&p, 0, sizeof(p));
    p.addr_index = -1;
    p.frame = bytes;
    p.link_len = LINK_HEADER;
    p.adapter = frame->adapter;
    p.ip_header = ip;
    p.header_len = static_cast<uint8_t>(hl);
    p.protocol = IPv4Protocol(ip);
    p.payload_len = total - hl;
    p.ip_flags = static_cast<uint8_t>(LoadBE16(ip + IPV4_FRAGMENT) >> IPV4_FLAGS_SHIFT);
    p.src_addr = IPv4Src(ip);
    p.dst_addr = IPv4Dst(ip);
    p.src_port = UdpSrcPort(ip + hl);
    p.dst_port = UdpDstPort(ip + hl);
    if (ChangeProxyPacketACC(&p, side) == 1 && p.ip_header == proxypack) {
        const uint32_t length = p.header_len + p.payload_len;
        kmemcpy(ip, proxypack, length);
        frame->framelen = static_cast<uint16_t>(LINK_HEADER + length);
    }
    return 0;
}

int32_t MakeProxyFromTerm(IPPacket* packet) {
    if (!packet || !packet->ip_header) {
        return 0;
    }
    AddressEntry* entry = PeerEntry(packet);
    if (entry) {
        entry->terminal_ip = 0;
    }
    if (packet->adapter == client.cur_adapter) {
        if (packet->protocol == IP_PROTO_UDP) {
            TransportChecksum(packet, Translating() ? ClientTunnelAddress() : packet->src_addr);
        } else if (packet->protocol == IP_PROTO_TCP) {
            if (Translating()) {
                TranslateTransport(packet, 0, ClientTunnelAddress());
            } else {
                TransportChecksum(packet, packet->src_addr);
            }
        }
        return 0;
    }
    // A terminal's packet leaves as the tunnel adapter's own.
    const bool link = packet->frame && packet->link_len >= ETH_TYPE;
    if (entry) {
        entry->terminal_ip = packet->src_addr;
        entry->terminal_adapter = packet->adapter;
        if (link) {
            kmemcpy(entry->terminal_mac, packet->frame + ETH_SRC, ETH_ADDR_LEN);
        }
    }
    StoreBE32(packet->ip_header + IPV4_SRC, client.adapter_ip);
    if (link) {
        kmemcpy(packet->frame + ETH_SRC, client.adapter_mac, ETH_ADDR_LEN);
    }
    packet->src_addr = client.adapter_ip;
    packet->adapter = client.cur_adapter;
    TranslateTransport(packet, 0, ClientTunnelAddress());
    return 0;
}

int32_t MakeProxyFromNetw(IPPacket* packet) {
    if (!packet || !packet->ip_header) {
        return 0;
    }
    const AddressEntry* entry = PeerEntry(packet);
    if (entry && entry->terminal_ip != 0) {
        StoreBE32(packet->ip_header + IPV4_DST, entry->terminal_ip);
        packet->dst_addr = entry->terminal_ip;
        packet->adapter = entry->terminal_adapter;
        if (packet->frame && packet->link_len >= ETH_ADDR_LEN) {
            kmemcpy(packet->frame + ETH_DST, entry->terminal_mac, ETH_ADDR_LEN);
        }
        TranslateTransport(packet, 1, packet->src_addr);
    } else if (Translating()) {
        TranslateTransport(packet, 1, packet->src_addr);
    }
    return 0;
}

}  // extern "C"
