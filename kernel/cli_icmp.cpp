// ICMP error messages about the tunnel and towards the host.
#include "cli_icmp.h"

#include "cli_client.h"
#include "cli_filt.h"
#include "cli_fram.h"
#include "cli_guard.h"
#include "Drv_Stub.h"
#include "cli_ip.h"
#include "cli_udp.h"
#include "cli_vmem.h"

namespace {

enum : uint32_t {
    ICMP_HEADER = 8,
    IPV4_HEADER = 20,
    UDP_HEADER = 8,
    MESSAGE_HEAD = IPV4_HEADER + ICMP_HEADER,  // 28
    QUOTED_PAYLOAD = 8,
};

uint16_t Sum(const uint8_t* p, uint32_t len) {
    return static_cast<uint16_t>(CalcChecksum(p, len));
}

// An error the core never answers with another error.
bool IsIcmpError(uint8_t type) {
    switch (type) {
        case ICMP_DEST_UNREACHABLE:
        case ICMP_SOURCE_QUENCH:
        case ICMP_REDIRECT:
        case ICMP_TIME_EXCEEDED:
        case ICMP_PARAMETER_PROBLEM:
        case 31:  // conversion error
            return true;
        default:
            return false;
    }
}

bool MaySend(uint8_t type, uint8_t code) {
    switch (type) {
        case ICMP_DEST_UNREACHABLE:
            return code == 0 || code == 1 || code == 4 || code == 8 || code == 9 || code == 10 ||
                   code > 15;
        case ICMP_SOURCE_QUENCH:
        case ICMP_REDIRECT:
        case ICMP_PARAMETER_PROBLEM:
            return true;
        case ICMP_TIME_EXCEEDED:
            return code != 1;
        default:
            return false;
    }
}

bool MayAnswer(const IPPacket* p) {
    const uint8_t* ip = p->ip_header;
    if ((LoadBE16(ip + 6) & 0x1FFF) != 0 || ip[12] >= 224) {
        return false;
    }
    return !(p->protocol == IP_PROTO_ICMP && p->payload_len > 0 &&
             IsIcmpError(ip[p->header_len]));
}

}  // namespace

extern "C" {

uint16_t nexticmpid = 1;

int32_t ICMPTreatErrorPack(IPPacket* p) {
    if (!p || !p->ip_header || !p->port || p->port->side != PORT_SIDE_NETWORK) {
        return ICMP_NOT_TUNNEL;
    }
    const uint8_t* icmp = p->ip_header + p->header_len;
    const uint32_t len = p->payload_len;
    if (len < ICMP_HEADER) {
        return ICMP_MALFORMED;
    }
    const uint8_t type = icmp[0];
    if (type != ICMP_REDIRECT && type != ICMP_TIME_EXCEEDED) {
        return ICMP_NOT_TUNNEL;
    }
    if (len == ICMP_HEADER) {
        return ICMP_MALFORMED;
    }
    // The quoted header: a whole IPv4 header of the datagram we sent.
    const uint8_t* q = icmp + ICMP_HEADER;
    const uint32_t qlen = len - ICMP_HEADER;
    const uint32_t qhl = (q[0] & 0x0Fu) * 4u;
    if ((q[0] >> 4) != 4 || qhl < IPV4_HEADER || qhl > qlen || Sum(q, qhl) != 0 ||
        LoadBE32(q + 12) != p->dst_addr) {
        return ICMP_MALFORMED;
    }
    const int32_t index = FindClient(LoadBE32(q + 16), 0, 0);
    if (index < 0) {
        return ICMP_NOT_TUNNEL;
    }
    p->addr_index = index;
    const uint8_t* udp = q + qhl;
    if (client.stats[index].kind != ADDR_KIND_GATEWAY || q[9] != IP_PROTO_UDP ||
        qlen - qhl < UDP_HEADER || LoadBE16(udp) != client.local_port ||
        LoadBE16(udp + 2) != TPROT_PORT) {
        return ICMP_FIREWALL;
    }
    if (type == ICMP_REDIRECT) {
        FilterPort* host = p->port->other;
        if (host) {
            kmemcpy(&host->redirect_router, p->ip_header + 12, 4);
            kmemcpy(&host->redirect_gateway, icmp + 4, 4);
            host->redirect_code = icmp[1];
            if (p->frame && p->link_len >= 12) {
                kmemcpy(host->redirect_mac, p->frame + 6, 6);
            }
        }
        return ICMP_TAKEN;
    }
    return icmp[1] == 0 ? ICMP_TAKEN : ICMP_FIREWALL;
}

void ICMPOutput(IPPacket* p, uint8_t pointer, uint8_t type, uint8_t code) {
    if (!p || !p->ip_header || !p->port || !p->frame || p->link_len != ETH_HEADER_LEN ||
        !MaySend(type, code) || !MayAnswer(p)) {
        return;
    }
    FilterPort* saved = curport;
    curport = p->port;

    // The quoted header as the packet record describes it.
    uint8_t* ip = p->ip_header;
    const uint32_t hl = p->header_len;
    StoreBE16(ip + 6, IPFlagBits(p->ip_flags));
    SetIPv4HeaderChecksum(ip, hl);

    const uint32_t quoted = hl + (p->payload_len < QUOTED_PAYLOAD ? p->payload_len : QUOTED_PAYLOAD);
    const uint32_t framelen = p->link_len + MESSAGE_HEAD + quoted;
    auto* frame = static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(framelen)));
    if (!frame) {
        curport = saved;
        return;
    }
    frame->next = nullptr;
    frame->adapter = curadapter;
    frame->side = p->port->side;
    frame->hdrlen = static_cast<uint16_t>(p->link_len);
    frame->framelen = static_cast<uint16_t>(framelen);
    uint8_t* out = FrameBytes(frame);
    FrameReMakeHeader(out, p->frame);
    if (type == ICMP_REDIRECT) {
        kmemcpy(out + 6, p->port->redirect_mac, 6);
    }

    uint8_t* m = out + p->link_len;
    m[0] = 0x45;
    m[1] = FLT_IPH_TOS;
    StoreBE16(m + 2, static_cast<uint16_t>(MESSAGE_HEAD + quoted));
    StoreBE16(m + 4, nexticmpid++);
    StoreBE16(m + 6, 0);
    m[8] = FLT_IPH_DEFTTL;
    m[9] = IP_PROTO_ICMP;
    if (type == ICMP_REDIRECT) {
        kmemcpy(m + 12, &p->port->redirect_router, 4);
    } else {
        kmemcpy(m + 12, ip + 16, 4);
    }
    kmemcpy(m + 16, ip + 12, 4);
    uint8_t* icmp = m + IPV4_HEADER;
    icmp[0] = type;
    icmp[1] = code;
    StoreBE16(icmp + 2, 0);
    StoreBE32(icmp + 4, 0);
    if (type == ICMP_REDIRECT) {
        kmemcpy(icmp + 4, &p->port->redirect_gateway, 4);
    } else if (type == ICMP_PARAMETER_PROBLEM) {
        icmp[4] = pointer;
    } else if (type == ICMP_DEST_UNREACHABLE && code == 4) {
        StoreBE16(icmp + 6, static_cast<uint16_t>(p->size_limit));
    }
    kmemcpy(icmp + ICMP_HEADER, ip, quoted);
    StoreBE16(icmp + 2, Sum(icmp, ICMP_HEADER + quoted));
    SetIPv4HeaderChecksum(m, IPV4_HEADER);
    DrvSetFrameToSend_checkadapter(frame);
    curport = saved;
}

}  // extern "C"
