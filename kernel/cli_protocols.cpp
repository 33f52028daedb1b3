// Link-level protocol recognisers. Offsets count from the frame start. Each
// reads fixed fields only and checks the frame's length once against the end
// of the last field it reads.
#include "cli_protocols.h"

#include "cli_ip.h"
#include "cli_wire.h"

namespace {

constexpr uint32_t ETH = ETH_HEADER_LEN;
constexpr uint32_t ARP_FRAME = ETH + ARP_BODY_LEN;

// BOOTP: op, hardware type, hardware address length, ..., then behind its
// fixed part (DHCP) the magic cookie.
enum : uint32_t {
    BOOTP_OP = 0,
    BOOTP_HTYPE = 1,
    BOOTP_HLEN = 2,
    BOOTP_FIXED = 236,
    BOOTP_MIN_FRAME = 277,  // a BOOTP frame is longer than this
    DHCP_COOKIE_LEN = 4,
};

enum : uint8_t {
    BOOTP_REQUEST = 1,
    BOOTP_REPLY = 2,
    BOOTP_HTYPE_ETHERNET = 1,
};

constexpr uint8_t DHCP_COOKIE[DHCP_COOKIE_LEN] = {99, 130, 83, 99};

// EAPOL behind the Ethernet header: version, type, body length, then the
// EAP packet: code, identifier, length, type.
enum : uint32_t {
    EAPOL_TYPE = ETH + 1,
    EAPOL_LENGTH = ETH + 2,
    EAPOL_HEAD_END = ETH + 4,
    EAP_CODE = ETH + 4,
    EAP_LENGTH = ETH + 6,
    EAP_TYPE = ETH + 8,
    EAP_MIN_LENGTH = 4,  // a packet with data is longer than this
    EAPOL_MIN_FRAME = 22,  // an EAP-TLS frame is longer than this
};

enum : uint8_t {
    EAPOL_TYPE_PACKET = 0,
    EAP_REQUEST = 1,
    EAP_RESPONSE = 2,
    EAP_TYPE_TLS = 13,
};

enum : uint16_t {
    BOOTP_SERVER = 67,
    BOOTP_CLIENT = 68,
};

// The op of a BOOTP message over Ethernet hardware with at least `extra`
// bytes behind its fixed part, else 0.
int32_t BootpOp(const uint8_t* f, uint32_t length, uint32_t extra) {
    if (!f || length <= BOOTP_MIN_FRAME || LoadBE16(f + ETH_TYPE) != ETHERTYPE_IPV4) {
        return 0;
    }
    const uint8_t* ip = f + ETH;
    const uint32_t h = IPv4HeaderLen(ip);
    if (IPv4Version(ip) != IPV4_VERSION || h < IPV4_HEADER || IPv4Protocol(ip) != IP_PROTO_UDP) {
        return 0;
    }
    if (length < ETH + h + UDP_HEADER + BOOTP_FIXED + extra) {
        return 0;
    }
    const uint8_t* udp = ip + h;
    const uint16_t sport = UdpSrcPort(udp);
    const uint16_t dport = UdpDstPort(udp);
    if (!((sport == BOOTP_SERVER && dport == BOOTP_CLIENT) ||
          (sport == BOOTP_CLIENT && dport == BOOTP_SERVER))) {
        return 0;
    }
    const uint8_t* b = udp + UDP_HEADER;
    if ((b[BOOTP_OP] != BOOTP_REQUEST && b[BOOTP_OP] != BOOTP_REPLY) ||
        b[BOOTP_HTYPE] != BOOTP_HTYPE_ETHERNET || b[BOOTP_HLEN] != ETH_ADDR_LEN) {
        return 0;
    }
    return b[BOOTP_OP];
}

}  // namespace

extern "C" {

int32_t IsArpPacket(const uint8_t* f, uint32_t length) {
    if (!f || length < ARP_FRAME || LoadBE16(f + ETH_TYPE) != ETHERTYPE_ARP) {
        return 0;
    }
    const uint8_t* arp = f + ETH;
    if (LoadBE16(arp + ARP_HTYPE) != ARP_HTYPE_ETHERNET ||
        LoadBE16(arp + ARP_PTYPE) != ETHERTYPE_IPV4 || arp[ARP_HLEN] != ETH_ADDR_LEN ||
        arp[ARP_PLEN] != IPV4_ADDR_LEN) {
        return 0;
    }
    const uint16_t op = LoadBE16(arp + ARP_OP);
    return op == ARP_OP_REQUEST ? 1 : op == ARP_OP_REPLY ? 2 : 3;
}

int32_t IsBootpPacket(const uint8_t* f, uint32_t length) {
    return BootpOp(f, length, 0);
}

int32_t IsDhcpPacket(const uint8_t* f, uint32_t length) {
    if (BootpOp(f, length, DHCP_COOKIE_LEN) == 0) {
        return 0;
    }
    const uint8_t* cookie = f + ETH + IPv4HeaderLen(f + ETH) + UDP_HEADER + BOOTP_FIXED;
    for (uint32_t i = 0; i < DHCP_COOKIE_LEN; ++i) {
        if (cookie[i] != DHCP_COOKIE[i]) {
            return 0;
        }
    }
    return 1;
}

int32_t IsEapTlsPacket(const uint8_t* f, uint32_t length) {
    if (!f || length <= EAPOL_MIN_FRAME || LoadBE16(f + ETH_TYPE) != ETHERTYPE_EAPOL ||
        f[EAPOL_TYPE] != EAPOL_TYPE_PACKET) {
        return 0;
    }
    const uint32_t body = LoadBE16(f + EAPOL_LENGTH);
    if (body <= EAP_MIN_LENGTH || length < EAPOL_HEAD_END + body) {
        return 0;
    }
    const uint32_t eap = LoadBE16(f + EAP_LENGTH);
    if (eap <= EAP_MIN_LENGTH || eap > body ||
        (f[EAP_CODE] != EAP_REQUEST && f[EAP_CODE] != EAP_RESPONSE) || f[EAP_TYPE] != EAP_TYPE_TLS) {
        return 0;
    }
    return f[EAP_CODE];
}

}  // extern "C"
