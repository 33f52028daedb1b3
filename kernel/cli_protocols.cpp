// Link-level protocol recognisers. Offsets count from the frame start.
#include "cli_protocols.h"

#include "cli_ip.h"

namespace {

enum : uint32_t {
    ETH = 14,
    ARP_FRAME = 42,
    BOOTP_FIXED = 236,
    BOOTP_MIN_FRAME = 277,  // a BOOTP frame is longer than this
    UDP_HEADER = 8,
    EAPOL_MIN_FRAME = 22,  // an EAP-TLS frame is longer than this
};

enum : uint16_t {
    ETHERTYPE_IPV4 = 0x0800,
    ETHERTYPE_ARP = 0x0806,
    ETHERTYPE_EAPOL = 0x888E,
    BOOTP_SERVER = 67,
    BOOTP_CLIENT = 68,
};

// The op of a BOOTP message over Ethernet hardware with at least `extra`
// bytes behind its fixed part, else 0.
int32_t BootpOp(const uint8_t* f, uint32_t length, uint32_t extra) {
    if (!f || length <= BOOTP_MIN_FRAME || LoadBE16(f + 12) != ETHERTYPE_IPV4) {
        return 0;
    }
    const uint8_t* ip = f + ETH;
    const uint32_t h = (ip[0] & 0x0Fu) * 4u;
    if ((ip[0] >> 4) != 4 || h < 20 || ip[9] != IP_PROTO_UDP) {
        return 0;
    }
    if (length < ETH + h + UDP_HEADER + BOOTP_FIXED + extra) {
        return 0;
    }
    const uint8_t* udp = ip + h;
    const uint16_t sport = LoadBE16(udp);
    const uint16_t dport = LoadBE16(udp + 2);
    if (!((sport == BOOTP_SERVER && dport == BOOTP_CLIENT) ||
          (sport == BOOTP_CLIENT && dport == BOOTP_SERVER))) {
        return 0;
    }
    const uint8_t* b = udp + UDP_HEADER;
    if ((b[0] != 1 && b[0] != 2) || b[1] != 1 || b[2] != 6) {
        return 0;
    }
    return b[0];
}

}  // namespace

extern "C" {

int32_t IsArpPacket(const uint8_t* f, uint32_t length) {
    if (!f || length < ARP_FRAME || LoadBE16(f + 12) != ETHERTYPE_ARP || LoadBE16(f + 14) != 1 ||
        LoadBE16(f + 16) != ETHERTYPE_IPV4 || f[18] != 6 || f[19] != 4) {
        return 0;
    }
    const uint16_t op = LoadBE16(f + 20);
    return op == 1 ? 1 : op == 2 ? 2 : 3;
}

int32_t IsBootpPacket(const uint8_t* f, uint32_t length) {
    return BootpOp(f, length, 0);
}

int32_t IsDhcpPacket(const uint8_t* f, uint32_t length) {
    if (BootpOp(f, length, 4) == 0) {
        return 0;
    }
    const uint8_t* cookie = f + ETH + (f[ETH] & 0x0Fu) * 4u + UDP_HEADER + BOOTP_FIXED;
    return cookie[0] == 99 && cookie[1] == 130 && cookie[2] == 83 && cookie[3] == 99 ? 1 : 0;
}

int32_t IsEapTlsPacket(const uint8_t* f, uint32_t length) {
    if (!f || length <= EAPOL_MIN_FRAME || LoadBE16(f + 12) != ETHERTYPE_EAPOL || f[15] != 0) {
        return 0;
    }
    const uint32_t body = LoadBE16(f + 16);
    if (body <= 4 || length < 18 + body) {
        return 0;
    }
    const uint32_t eap = LoadBE16(f + 20);
    if (eap <= 4 || eap > body || (f[18] != 1 && f[18] != 2) || f[22] != 13) {
        return 0;
    }
    return f[18];
}

}  // extern "C"
