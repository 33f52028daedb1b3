// ICMP error messages about the tunnel and towards the host.
#include "cli_icmp.h"

#include "cli_client.h"
#include "cli_filt.h"
#include "cli_fram.h"
#include "cli_guard.h"
#include "Drv_Stub.h"
#include "cli_ip.h"
#include "cli_udp.h"
#include "cli_span.h"
#include "cli_vmem.h"
#include "cli_wire.h"

namespace {

enum : uint32_t {
    MESSAGE_HEAD = IPV4_HEADER + ICMP_HEADER,  // 28
    CONVERSION_ERROR = 31,
    // Compared with the first octet alone, so addresses from 224 up to 255, broadcast included,
    // all count as no single sender.
    MULTICAST_FIRST = 224,  // first octet of the first multicast address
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
        case CONVERSION_ERROR:
            return true;
        default:
            return false;
    }
}

// For destination unreachable, codes 2, 3, 5 to 7 and 11 to 15 are refused, while 16 and above
// pass. Types not listed here are never sent.
bool MaySend(uint8_t type, uint8_t code) {
    switch (type) {
        case ICMP_DEST_UNREACHABLE:
            return code == ICMP_NET_UNREACHABLE || code == ICMP_HOST_UNREACHABLE ||
                   code == ICMP_FRAGMENTATION_NEEDED || code == ICMP_SOURCE_HOST_ISOLATED ||
                   code == ICMP_NET_PROHIBITED || code == ICMP_HOST_PROHIBITED ||
                   code > ICMP_UNREACHABLE_LAST_KNOWN;
        case ICMP_SOURCE_QUENCH:
        case ICMP_REDIRECT:
        case ICMP_PARAMETER_PROBLEM:
            return true;
        case ICMP_TIME_EXCEEDED:
            return code != ICMP_FRAGMENT_REASSEMBLY;
        default:
            return false;
    }
}

// Only a packet or first fragment from a single host is answered, and never an ICMP error, which
// could set off errors without end. The payload length is tested before the type byte is read,
// since an ICMP packet may have no payload.
bool MayAnswer(const IPPacket* p) {
    const uint8_t* ip = p->ip_header;
    if (IPv4FragmentOffset(ip) != 0 || ip[IPV4_SRC] >= MULTICAST_FIRST) {
        return false;
    }
    return !(p->protocol == IP_PROTO_ICMP && p->payload_len > 0 &&
             IsIcmpError(ip[p->header_len + ICMP_TYPE]));
}

}  // namespace

extern "C" {

// Taken only once a message's buffer exists; wraps from 65535 to 0.
uint16_t nexticmpid = 1;

int32_t ICMPTreatErrorPack(IPPacket* p) {
    if (!p || !p->ip_header || !p->port || p->port->side != PORT_SIDE_NETWORK) {
        return ICMP_NOT_TUNNEL;
    }
    const uint8_t* icmp = p->ip_header + p->header_len;
    WireReader r(icmp, p->payload_len);
    const uint8_t type = r.u8();
    const uint8_t code = r.u8();
    // Type and code were read unchecked; this steps over the other 6 of the 8 header bytes, so the
    // one test of the reader below covers the whole header.
    r.skip(ICMP_HEADER - ICMP_CHECKSUM);
    if (!r.ok()) {
        return ICMP_MALFORMED;
    }
    // Other types, destination unreachable among them, leave here before their quoted datagram is
    // looked at.
    if (type != ICMP_REDIRECT && type != ICMP_TIME_EXCEEDED) {
        return ICMP_NOT_TUNNEL;
    }
    // At least one byte must be there, as the quoted header's version and length are read from it.
    if (r.left() == 0) {
        return ICMP_MALFORMED;
    }
    // The quoted header: a whole IPv4 header of the datagram we sent.
    const uint8_t* q = r.here();
    const uint32_t qhl = IPv4HeaderLen(q);
    // The order matters: the quoted length must fit the payload before the checksum runs over it.
    // A sum of 0 over a header with its checksum in place means it is intact, and its source must
    // be the address this error was sent to.
    if (IPv4Version(q) != IPV4_VERSION || qhl < IPV4_HEADER || !r.has(qhl) || Sum(q, qhl) != 0 ||
        IPv4Src(q) != p->dst_addr) {
        return ICMP_MALFORMED;
    }
    const int32_t index = FindClient(IPv4Dst(q), 0, 0);
    if (index < 0) {
        return ICMP_NOT_TUNNEL;
    }
    // Set before the verdicts below, so the firewall path also finds the address entry in the
    // record.
    p->addr_index = index;
    r.skip(qhl);
    const uint8_t* udp = r.here();
    // The quoted UDP header is tested for presence before its ports are read; the chain stops at
    // the first failed test.
    if (client.stats[index].kind != ADDR_KIND_GATEWAY || IPv4Protocol(q) != IP_PROTO_UDP ||
        !r.has(UDP_HEADER) || UdpSrcPort(udp) != client.local_port ||
        UdpDstPort(udp) != TPROT_PORT) {
        return ICMP_FIREWALL;
    }
    if (type == ICMP_REDIRECT) {
        // Held in the other port until the next tunnel packet from the host, when Outbound passes
        // it on through ICMPOutput. A nonzero redirect_router marks it as waiting. The addresses
        // are copied as wire bytes and written back the same way, so no byte order is converted.
        FilterPort* host = p->port->other;
        if (host) {
            kmemcpy(&host->redirect_router, p->ip_header + IPV4_SRC, IPV4_ADDR_LEN);
            kmemcpy(&host->redirect_gateway, icmp + ICMP_REDIRECT_GATEWAY, IPV4_ADDR_LEN);
            host->redirect_code = code;
            if (p->frame && p->link_len >= ETH_TYPE) {
                kmemcpy(host->redirect_mac, p->frame + ETH_SRC, ETH_ADDR_LEN);
            }
        }
        return ICMP_TAKEN;
    }
    // Code 0, the time to live ran out on the way, is taken; a reassembly timeout goes to the
    // firewall.
    return code == 0 ? ICMP_TAKEN : ICMP_FIREWALL;
}

// Builds the error in a new frame for the side the packet came from: link header, a fresh IPv4
// header, the ICMP header, then the start of the packet itself as the quote. Without a buffer the
// error is silently left out.
void ICMPOutput(IPPacket* p, uint8_t pointer, uint8_t type, uint8_t code) {
    if (!p || !p->ip_header || !p->port || !p->adapter || !p->frame ||
        p->link_len != ETH_HEADER_LEN || !MaySend(type, code) || !MayAnswer(p)) {
        return;
    }
    // The quoted header as the packet record describes it.
    uint8_t* ip = p->ip_header;
    const uint32_t hl = p->header_len;
    // Changes the packet itself, not a copy. Writing the flags alone is enough, because MayAnswer
    // has refused a nonzero fragment offset.
    StoreBE16(ip + IPV4_FRAGMENT, IPFlagBits(p->ip_flags));
    SetIPv4HeaderChecksum(ip, hl);

    const uint32_t quoted = hl + (p->payload_len < ICMP_QUOTED_PAYLOAD ? p->payload_len : ICMP_QUOTED_PAYLOAD);
    const uint32_t framelen = p->link_len + MESSAGE_HEAD + quoted;
    auto* frame = static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(framelen)));
    if (!frame) {
        return;
    }
    frame->next = nullptr;
    frame->adapter = p->adapter;
    frame->side = p->port->side;
    frame->hdrlen = static_cast<uint16_t>(p->link_len);
    frame->framelen = static_cast<uint16_t>(framelen);
    uint8_t* out = FrameBytes(frame);
    FrameReMakeHeader(out, p->frame);
    // A redirect must seem to come from the router that sent it, so its held MAC, and further down
    // its held address, replace the usual source.
    if (type == ICMP_REDIRECT) {
        kmemcpy(out + ETH_SRC, p->port->redirect_mac, ETH_ADDR_LEN);
    }

    uint8_t* m = out + p->link_len;
    // The addresses are left 0 here and copied in below as wire bytes, so the header checksum has
    // to be made again at the end.
    IPv4WriteHeader(m, FLT_IPH_TOS, static_cast<uint16_t>(MESSAGE_HEAD + quoted), nexticmpid++,
                    FLT_IPH_DEFTTL, IP_PROTO_ICMP, 0, 0);
    if (type == ICMP_REDIRECT) {
        kmemcpy(m + IPV4_SRC, &p->port->redirect_router, IPV4_ADDR_LEN);
    } else {
        // Any other error bears the address the packet was meant for as its source.
        kmemcpy(m + IPV4_SRC, ip + IPV4_DST, IPV4_ADDR_LEN);
    }
    kmemcpy(m + IPV4_DST, ip + IPV4_SRC, IPV4_ADDR_LEN);
    uint8_t* icmp = m + IPV4_HEADER;
    icmp[ICMP_TYPE] = type;
    icmp[ICMP_CODE] = code;
    // The checksum field must be 0 while the sum is made, and the four bytes behind it stay 0
    // unless the type fills them.
    StoreBE16(icmp + ICMP_CHECKSUM, 0);
    StoreBE32(icmp + ICMP_REST, 0);
    if (type == ICMP_REDIRECT) {
        kmemcpy(icmp + ICMP_REDIRECT_GATEWAY, &p->port->redirect_gateway, IPV4_ADDR_LEN);
    } else if (type == ICMP_PARAMETER_PROBLEM) {
        icmp[ICMP_PARAM_POINTER] = pointer;
    } else if (type == ICMP_DEST_UNREACHABLE && code == ICMP_FRAGMENTATION_NEEDED) {
        StoreBE16(icmp + ICMP_NEXT_HOP_MTU, static_cast<uint16_t>(p->size_limit));
    }
    kmemcpy(icmp + ICMP_HEADER, ip, quoted);
    // Only now are the type's own fields and the quote in place; the sum covers them all.
    StoreBE16(icmp + ICMP_CHECKSUM, Sum(icmp, ICMP_HEADER + quoted));
    SetIPv4HeaderChecksum(m, IPV4_HEADER);
    DrvSetFrameToSend_checkadapter(frame);
}

}  // extern "C"
