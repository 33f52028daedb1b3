// DNS inspection: redirection of the host's queries to the gateway's DNS
// servers, translation of their answers, probes of the servers through the
// tunnel, and the filter of dynamic UPDATEs to the update servers.
#include "cli_dns.h"

#include "Device.h"
#include "cli_client.h"
#include "cli_dns_int.h"
#include "cli_dyncfg.h"
#include "cli_filt.h"
#include "cli_fram.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_prox.h"
#include "cli_udp.h"
#include "cli_span.h"
#include "cli_vmem.h"
#include "cli_wire.h"

using dns::DNS_PORT;
using dns::Age;
using dns::Inspection;

namespace {

enum : uint32_t {
    // The least frame that can hold a message is 14 bytes of Ethernet header, 20 of IPv4, 8 of UDP
    // and 12 of DNS header, 54 in all.
    MIN_FRAME = 53,  // a frame of this length or less holds no DNS message
    CLASS_IN = 1,
    CLASS_NONE = 254,
    CLASS_ANY = 255,
    OPCODE_UPDATE = 5,
    PROBE_FLAGS = 0x0100,  // recursion desired
    // A first flags byte of 0x28 gives (0x28 >> 3) & 0x0F = 5, an UPDATE.
    OPCODE_SHIFT = 3,       // of the first flags byte
    OPCODE_MASK = 0x0F,
    LABEL_POINTER = 0xC0,   // a compression pointer's two high bits
    LABEL_POINTER_LEN = 2,
    LABEL_MAX = 63,
    ADDR_A_LEN = 4,
    GW_FLAG_PROBE_GATE = 0x8,
    MARKER_PROBE_ALLOWED = 0x4,
};

bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Moves *pos past the name at m[*pos]: false when it leaves the message.
bool SkipName(const uint8_t* m, uint32_t len, uint32_t* pos) {
    // The scan works on a copy, so *pos keeps its old value when false is returned. A name www at
    // offset 12 (3, 'w', 'w', 'w', 0) leaves *pos at 17.
    uint32_t i = *pos;
    for (;;) {
        if (i >= len) {
            return false;
        }
        const uint8_t b = m[i];
        if (b == 0) {
            *pos = i + 1;
            return true;
        }
        // A pointer ends the name where it stands; it is not followed, since the caller needs just
        // the place of the next field. This test comes before the LABEL_MAX one, which would
        // refuse a pointer byte too.
        if ((b & LABEL_POINTER) == LABEL_POINTER) {
            if (i + LABEL_POINTER_LEN > len) {
                return false;
            }
            *pos = i + LABEL_POINTER_LEN;
            return true;
        }
        if (b > LABEL_MAX) {
            return false;
        }
        // i is below len here, so len - i cannot wrap. A label that ends exactly at len passes and
        // the next turn refuses it for the lack of a terminator.
        if (b + 1u > len - i) {
            return false;
        }
        i += b + 1u;
    }
}

// A message's response bit.
bool IsResponse(const uint8_t* m) {
    return (m[DNS_FLAGS] & DNS_FLAG_RESPONSE) != 0;
}

}  // namespace

namespace {

// What the update section of one UPDATE message adds.
struct UpdateRecords {
    bool update;
    bool own;
    bool foreign;
};

// A TCP message cut by the segment is shorter than declared: len is what is
// held.
bool Walk(const uint8_t* m, uint32_t len, bool end_exact, uint32_t tunnel_addr, Inspection* in,
          UpdateRecords* u) {
    WireReader r(m, len);
    r.skip(DNS_FLAGS);
    const uint8_t flags = r.u8();
    r.skip(DNS_QDCOUNT - DNS_FLAGS - 1);
    const uint32_t qd = r.u16be();
    const uint32_t an = r.u16be();
    const uint32_t ns = r.u16be();
    const uint32_t ar = r.u16be();
    // One test covers the whole header, and it comes before anything is written to the outputs.
    if (!r.ok()) {
        return false;
    }
    const bool update = ((flags >> OPCODE_SHIFT) & OPCODE_MASK) == OPCODE_UPDATE;
    // Set before the sections are read, so an UPDATE whose records turn out malformed is still
    // reported as one.
    if (update) {
        in->update = true;
        u->update = true;
    }
    for (uint32_t q = 0; q < qd; ++q) {
        uint32_t pos = r.pos();
        if (!SkipName(m, len, &pos) || !r.seek(pos)) {
            return false;
        }
        const uint16_t type = r.u16be();
        r.skip(DNSQ_FIXED - DNSQ_CLASS);
        if (!r.ok()) {
            return false;
        }
        if (type == DNS_TYPE_TKEY) {
            in->tkey = true;
        }
    }
    // Three 16-bit counts add up to at most 196605, so the sum cannot overflow. A count larger
    // than the message holds ends the loop at the first record that does not fit.
    const uint32_t records = an + ns + ar;
    for (uint32_t rr = 0; rr < records; ++rr) {
        uint32_t pos = r.pos();
        if (!SkipName(m, len, &pos) || !r.seek(pos)) {
            return false;
        }
        const uint16_t type = r.u16be();
        const uint16_t cls = r.u16be();
        r.skip(DNSRR_RDLENGTH - DNSRR_TTL);
        const uint32_t rdlen = r.u16be();
        const uint8_t* data = r.bytes(rdlen);
        // The fixed fields above are not tested one by one; this null test is the one that ends
        // the walk when a record runs past the message.
        if (!data) {
            return false;
        }
        if (type == DNS_TYPE_TKEY) {
            in->tkey = true;
        }
        // In an UPDATE the answer count is that of the prerequisites and the authority count that
        // of the updates. With an = 1, ns = 2 and ar = 1, records 1 and 2 are judged, and 0 and 3
        // are passed over.
        if (!update || rr < an || rr >= an + ns || cls == CLASS_NONE || cls == CLASS_ANY) {
            continue;
        }
        bool own = false;
        if (type == DNS_TYPE_A && cls == CLASS_IN) {
            if (rdlen != ADDR_A_LEN) {
                return false;
            }
            own = LoadBE32(data) == tunnel_addr;
        } else if (type == DNS_TYPE_PTR && cls == CLASS_IN) {
            own = CheckPtrIsVpnIp(data, rdlen, tunnel_addr) != 0;
        }
        if (own && tunnel_addr != 0) {
            u->own = true;
        } else {
            u->foreign = true;
        }
    }
    // A message with a declared length must be used up by its records; for a UDP datagram, bytes
    // after the last record are tolerated.
    return !end_exact || r.left() == 0;
}

}  // namespace

namespace dns {

bool WalkMessage(const uint8_t* m, uint32_t len, bool end_exact, uint32_t tunnel_addr,
                 Inspection* in) {
    // These flags start afresh for each message, while those in *in add up over the calls. An
    // UPDATE that holds nothing but deletions leaves both own and foreign false and so counts as
    // foreign; a deletion together with the host's own A record does not.
    UpdateRecords u = {false, false, false};
    const bool ok = Walk(m, len, end_exact, tunnel_addr, in, &u);
    // Each UPDATE is judged by its own records: the host's own addition in
    // one message does not vouch for a deletion or an empty update in
    // another of the same segment or stream.
    if (u.update && (u.foreign || !u.own)) {
        in->foreign = true;
    }
    return ok;
}

// Fills *s only when it returns true. The pointers in it lead into the frame, so they last no
// longer than the frame does.
bool LocateSegment(const uint8_t* frame, uint32_t length, uint32_t link_len, Segment* s) {
    if (!frame || link_len >= length) {
        return false;
    }
    const uint8_t* ip = frame + link_len;
    const uint32_t room = length - link_len;
    // Fixed layouts: each header is checked once for its least length, then
    // its own length against the bytes; the message is read through the span.
    if (room < IPV4_HEADER || IPv4Version(ip) != IPV4_VERSION) {
        return false;
    }
    const uint32_t hl = IPv4HeaderLen(ip);
    const uint32_t total = IPv4TotalLen(ip);
    const uint8_t protocol = IPv4Protocol(ip);
    // A total below room is accepted, because short Ethernet frames carry padding; the lengths
    // below come from total and leave the padding out. Fragments are refused, both the first (more
    // fragments set) and the later ones (offset not 0), as none holds the whole segment.
    if (hl < IPV4_HEADER || hl > room || total < hl || total > room ||
        (LoadBE16(ip + IPV4_FRAGMENT) & (IPV4_FRAG_MF | IPV4_FRAG_OFFSET)) != 0 ||
        (protocol != IP_PROTO_UDP && protocol != IP_PROTO_TCP)) {
        return false;
    }
    const uint8_t* t = ip + hl;
    const uint32_t tlen = total - hl;
    uint32_t th = UDP_HEADER;
    if (protocol == IP_PROTO_TCP) {
        // The least length is checked before TcpHeaderLen reads the header, and the length it
        // gives is then checked against the segment.
        if (tlen < TCP_HEADER) {
            return false;
        }
        th = TcpHeaderLen(t);
        if (th < TCP_HEADER || th > tlen) {
            return false;
        }
    } else if (tlen < UDP_HEADER) {
        return false;
    }
    s->ip = ip;
    s->transport = t;
    s->payload = t + th;
    // A UDP packet with a total length of 60 and a 20-byte IP header has tlen 40 and a payload of
    // 32.
    s->payload_len = tlen - th;
    s->protocol = protocol;
    return true;
}

void Report(const Inspection& in, int32_t* out_update, int32_t* out_tkey, int32_t* out_foreign) {
    if (out_update) {
        *out_update = in.update ? 1 : 0;
    }
    if (out_tkey) {
        *out_tkey = in.tkey ? DNS_TYPE_TKEY : 0;
    }
    if (out_foreign) {
        *out_foreign = in.update && in.foreign ? 1 : 0;
    }
}

}  // namespace dns

namespace {

// The classification of a frame whose IPv4 header starts at link_len.
void Inspect(const uint8_t* frame, uint32_t length, uint32_t link_len, Inspection* in) {
    // DNS_NOT_DNS is 0, so clearing the record also makes it the result of the early returns
    // below.
    kmemset(in, 0, sizeof(*in));
    dns::Segment seg;
    if (!frame || length <= MIN_FRAME || !dns::LocateSegment(frame, length, link_len, &seg)) {
        return;
    }
    const uint8_t* t = seg.transport;
    // The UDP port readers serve TCP as well, since both headers begin with the source and
    // destination ports. A segment without payload, such as a bare TCP acknowledgement, is not
    // DNS.
    if ((UdpSrcPort(t) != DNS_PORT && UdpDstPort(t) != DNS_PORT) || seg.payload_len == 0) {
        return;
    }
    const bool tcp = seg.protocol == IP_PROTO_TCP;
    const uint8_t* d = seg.payload;
    const uint32_t dlen = seg.payload_len;
    const uint32_t tunnel_addr = ClientTunnelAddress();

    if (!tcp) {
        if (dlen < DNS_HEADER) {
            return;
        }
        in->result = IsResponse(d) ? DNS_RESPONSE : DNS_QUERY;
        in->error = !dns::WalkMessage(d, dlen, false, tunnel_addr, in);
    } else {
        WireReader stream(d, dlen);
        // Over TCP each message follows a two-byte length, and a segment may hold several: a
        // payload of 74 bytes can be 2 + 40 and 2 + 30. The walk assumes that the segment starts
        // at such a length.
        while (stream.left() > 0) {
            if (!stream.has(DNS_TCP_LENGTH)) {
                in->error = true;
                break;
            }
            const uint32_t mlen = stream.u16be();
            const uint32_t rest = stream.left();
            if (mlen < DNS_HEADER || rest < DNS_HEADER) {
                in->error = true;
                break;
            }
            const uint8_t* m = stream.here();
            // The first message gives the result for the whole segment, while the flags gather
            // over all the messages read.
            if (in->result == DNS_NOT_DNS) {
                in->result = IsResponse(m) ? DNS_RESPONSE : DNS_QUERY;
            }
            // A message cut by the end of the segment is still walked as far as it is held, so
            // that its UPDATE and TKEY flags are picked up before the error is set.
            const uint32_t held = mlen < rest ? mlen : rest;
            if (!dns::WalkMessage(m, held, true, tunnel_addr, in) || held < mlen) {
                in->error = true;
                break;
            }
            stream.skip(mlen);
        }
        // The rest of a segment that could not be read to its end cannot be judged, so an UPDATE
        // seen in it counts as foreign.
        if (in->error && in->update) {
            in->foreign = true;
        }
    }
    // A TCP segment that failed after its first message header keeps its query or response result.
    // Query relies on this: it applies the foreign verdict to those two results and not to
    // DNS_MALFORMED.
    if (in->error && (!tcp || in->result == DNS_NOT_DNS)) {
        in->result = DNS_MALFORMED;
    }
}

bool ProbeConditions() {
    // The marker matters only when the gateway has set its gate flag; without the flag the first
    // three conditions are enough.
    return client.cur_adapter && client.state == CLIENT_STATE_CONNECTED &&
           LoadLE16(client.dyncfg + DYNCFG_VERSION) == DYNCFG_VERSION_ELEMENTS &&
           (!(client.gw_flags & GW_FLAG_PROBE_GATE) ||
            (client.dns_marker & MARKER_PROBE_ALLOWED));
}

// The probe's DNS message: identifier, recursion desired, one question.
uint32_t ProbeMessage(uint8_t* m, uint32_t index) {
    kmemset(m, 0, DNS_HEADER);
    // The identifier is the entry's index plus one, so entry 0 sends the bytes 1 and 0.
    // AnswersProbe reads it back in the same byte order; the two must change together.
    StoreLE16(m + DNS_ID, static_cast<uint16_t>(index + 1));
    StoreBE16(m + DNS_FLAGS, PROBE_FLAGS);
    StoreBE16(m + DNS_QDCOUNT, 1);
    kmemcpy(m + DNS_HEADER, dns_probe_name, dns_probe_name_len);
    uint8_t* q = m + DNS_HEADER + dns_probe_name_len;
    StoreBE16(q + DNSQ_TYPE, DNS_TYPE_A);
    StoreBE16(q + DNSQ_CLASS, CLASS_IN);
    // With the 19-byte probe name this is 12 + 19 + 4 = 35 bytes.
    return DNS_HEADER + dns_probe_name_len + DNSQ_FIXED;
}

// Bounds the buffers that ProbeMessage fills, and ProbeMessage does not check the length itself. A
// dns_probe_name longer than this would overrun them.
constexpr uint32_t PROBE_NAME_MAX = 64;
constexpr uint32_t PROBE_MESSAGE_MAX = DNS_HEADER + PROBE_NAME_MAX + DNSQ_FIXED;
constexpr uint32_t PROBE_FRAME = uint32_t{ETH_HEADER_LEN} + IPV4_HEADER + UDP_HEADER + PROBE_MESSAGE_MAX;

void SendProbe(uint32_t index) {
    FilterAdapter* adapter = client.cur_adapter;
    uint8_t frame[PROBE_FRAME];
    kmemset(frame, 0, sizeof(frame));
    FrameMakeHeader(frame, client.gw_mac, client.adapter_mac);
    uint8_t* ip = frame + ETH_HEADER_LEN;
    uint8_t* udp = ip + IPV4_HEADER;
    const uint32_t mlen = ProbeMessage(udp + UDP_HEADER, index);
    const uint32_t server = qetaDnsIP[index].address;
    // The total length for a 35-byte message is 20 + 8 + 35 = 63. The header checksum follows once
    // these fields are in place, and the UDP checksum once the message is.
    IPv4WriteHeader(ip, FLT_IPH_TOS, static_cast<uint16_t>(IPV4_HEADER + UDP_HEADER + mlen),
                    static_cast<uint16_t>(index + 1), FLT_IPH_DEFTTL, IP_PROTO_UDP,
                    client.adapter_ip, server);
    SetIPv4HeaderChecksum(ip, IPV4_HEADER);
    UdpWriteHeader(udp, DNS_PORT, DNS_PORT, static_cast<uint16_t>(UDP_HEADER + mlen));
    CalcUdpTcpChkSum(client.adapter_ip, server, IP_PROTO_UDP, udp, UDP_HEADER + mlen);

    // The frame did not come from the host's stack, so the packet record that the send path works
    // on is filled in by hand. Its payload_len counts the UDP header too, as Resum and
    // AnswersProbe expect.
    IPPacket p;
    kmemset(&p, 0, sizeof(p));
    p.src_addr = client.adapter_ip;
    p.dst_addr = server;
    p.addr_index = -1;
    p.link_len = ETH_HEADER_LEN;
    p.frame = frame;
    p.port = adapter->ports[PORT_SIDE_HOST];
    p.port_peer = p.port ? p.port->other : nullptr;
    p.adapter = adapter;
    p.ip_header = ip;
    p.payload_len = UDP_HEADER + mlen;
    p.header_len = IPV4_HEADER;
    p.protocol = IP_PROTO_UDP;
    p.src_port = DNS_PORT;
    p.dst_port = DNS_PORT;
    p.ip_id = LoadLE16(ip + IPV4_ID);
    // Without a host-side port nothing is sent, and the entry stays not alive until a later probe
    // or a packet from that server.
    if (!p.port) {
        return;
    }

    // The two calls report in opposite ways: the probe goes on when the first gives 0 and the
    // second does not.
    if (MakeProxyFromTerm(&p) == 0 && GuardTreatSendPack(&p) != 0) {
        FrameMakeHeader(p.frame, client.gw_mac, client.adapter_mac);
        ChangeProxyPacketACC(&p, p.port->side);
        AddToSend(&p, 1);
    }
}

void Probe(uint32_t index) {
    // Clearing alive takes the server out of Query's choice until Answer hears from it again; the
    // counters are reset so that it then starts with full trust.
    qetaDnsIP[index].alive = 0;
    qetaDnsIP[index].unanswered = 0;
    qetaDnsIP[index].first_unanswered_tick = 0;
    SendProbe(index);
}

// The IPv4 header checksum and the transport checksum after a rewrite.
void Resum(IPPacket* p) {
    // The transport checksum covers the addresses taken from the packet record, so the caller must
    // update src_addr or dst_addr as well as the header bytes before calling this.
    uint8_t* ip = p->ip_header;
    SetIPv4HeaderChecksum(ip, p->header_len);
    CalcUdpTcpChkSum(p->src_addr, p->dst_addr, p->protocol, ip + p->header_len, p->payload_len);
}

// Gives the first entry with the address, or -1 when the gateway did not list it.
int32_t ServerIndex(uint32_t address) {
    for (int32_t i = 0; i < qetaDnsIPCount; ++i) {
        if (qetaDnsIP[i].address == address) {
            return i;
        }
    }
    return -1;
}

// True when the UDP datagram of the record answers the probe of entry index.
bool AnswersProbe(const IPPacket* p, uint32_t index) {
    const uint8_t* udp = p->ip_header + p->header_len;
    if (p->payload_len < UDP_HEADER) {
        return false;
    }
    // The probe is built again rather than remembered, and its question is compared byte for byte
    // with the one in the answer.
    uint8_t probe[PROBE_MESSAGE_MAX];
    const uint32_t plen = ProbeMessage(probe, index);
    const uint32_t udp_len = LoadBE16(udp + UDP_LENGTH);
    // Both the UDP length field and the bytes held must cover a whole probe before the message is
    // read. Probes leave from port 53, so their answers come back to it.
    if (udp_len < UDP_HEADER + plen || p->payload_len < UDP_HEADER + plen || p->dst_port != DNS_PORT) {
        return false;
    }
    const uint8_t* m = udp + UDP_HEADER;
    // Of the flags just the response bit is looked at, so an answer that says the name does not
    // exist counts as well. The compared part is the name, type and class, 19 + 4 = 23 bytes.
    return LoadLE16(m + DNS_ID) == index + 1 && IsResponse(m) && LoadBE16(m + DNS_QDCOUNT) == 1 &&
           SameBytes(m + DNS_HEADER, probe + DNS_HEADER, plen - DNS_HEADER);
}

// Finds the slot of a port and protocol, or else takes the first free one, or else the one used
// longest ago. The scan does not stop at a free slot, because the matching one may come later and
// a second slot for the same pair would leave Answer with the older one.
DnsRedirect* TakeSlot(uint16_t port, uint8_t protocol) {
    DnsRedirect* free_slot = nullptr;
    DnsRedirect* oldest = &dnsSess[0];
    for (uint32_t i = 0; i < DNS_SESSIONS; ++i) {
        DnsRedirect* s = &dnsSess[i];
        if (s->client_port == port && s->protocol == protocol) {
            return s;
        }
        if (s->client_port == 0) {
            if (!free_slot) {
                free_slot = s;
            }
        } else if (s->last_tick < oldest->last_tick) {
            oldest = s;
        }
    }
    // oldest counts only when no slot is free, so it does not matter that it starts at slot 0 even
    // if that slot is unused.
    DnsRedirect* s = free_slot ? free_slot : oldest;
    kmemset(s, 0, sizeof(*s));
    s->client_port = port;
    s->protocol = protocol;
    return s;
}

// Returns 0 to let the packet go on and 1 to drop it. Packets to an update server keep their
// destination and pass through the UPDATE filter alone; the others are redirected to the first
// trusted server in list order, or dropped when there is none.
int32_t Query(IPPacket* p) {
    Inspection in;
    Inspect(p->frame, p->link_len + p->header_len + p->payload_len, p->link_len, &in);
    if (p->dst_addr != 0 && DNS_IsUpdateServer(p->dst_addr)) {
        const bool classified = in.result == DNS_QUERY || in.result == DNS_RESPONSE;
        return classified && in.update && in.foreign ? 1 : 0;
    }
    if (qetaDnsIPCount == 0) {
        return 1;
    }
    int32_t chosen = -1;
    for (int32_t i = 0; i < qetaDnsIPCount && chosen < 0; ++i) {
        GatewayDnsServer* s = &qetaDnsIP[i];
        if (s->alive != 1) {
            continue;
        }
        // The query is counted before the server is judged, and Answer sets the count back to 0
        // when a redirected answer arrives.
        ++s->unanswered;
        bool trusted = false;
        if (s->first_unanswered_tick == 0) {
            s->first_unanswered_tick = static_cast<uint32_t>(CurTick());
            trusted = true;
        } else {
            // A server loses trust when both limits are passed: the 11th unanswered query is still
            // sent to it if the first was at most 1080 ticks ago. A burst of queries alone
            // therefore does not disqualify it.
            trusted = s->unanswered <= DNS_TRUST_UNANSWERED ||
                      Age(s->first_unanswered_tick) <= DNS_TRUST_TICKS;
        }
        if (trusted) {
            chosen = i;
        } else if (ProbeConditions()) {
            Probe(static_cast<uint32_t>(i));
        }
    }
    // No server can take the query, so the list is rebuilt and probed and this query is dropped; a
    // repeat can succeed once a server has answered its probe. The rebuild also empties the
    // redirection slots.
    if (chosen < 0) {
        DNS_FindAliveDnsServers(0);
        return 1;
    }
    DnsRedirect* slot = TakeSlot(p->src_port, p->protocol);
    slot->last_tick = static_cast<uint32_t>(CurTick());
    // The address and the destination MAC that the host used are saved before the rewrite below
    // replaces the address; Answer puts them back as the source of the reply.
    slot->query_dst_ip = p->dst_addr;
    kmemcpy(slot->query_dst_mac, p->frame, ETH_ADDR_LEN);
    p->dst_addr = qetaDnsIP[chosen].address;
    StoreBE32(p->ip_header + IPV4_DST, p->dst_addr);
    Resum(p);
    return 0;
}

int32_t Answer(IPPacket* p) {
    // Queries to update servers were not redirected, so there is nothing to translate back.
    if (DNS_IsUpdateServer(p->src_addr)) {
        return 0;
    }
    if (p->protocol == IP_PROTO_UDP) {
        bool probe_answer = false;
        // The loop runs over all entries, as an address may be listed twice and each entry's probe
        // has its own identifier. A datagram from a listed server marks it alive even when it is
        // no probe answer.
        for (int32_t i = 0; i < qetaDnsIPCount; ++i) {
            if (qetaDnsIP[i].address == p->src_addr) {
                qetaDnsIP[i].alive = 1;
                probe_answer = probe_answer || AnswersProbe(p, static_cast<uint32_t>(i));
            }
        }
        // The host did not ask this question, so the answer ends here.
        if (probe_answer) {
            return 1;
        }
    }
    DnsRedirect* slot = nullptr;
    for (uint32_t i = 0; i < DNS_SESSIONS && !slot; ++i) {
        if (dnsSess[i].client_port != 0 && dnsSess[i].client_port == p->dst_port &&
            dnsSess[i].protocol == p->protocol) {
            slot = &dnsSess[i];
        }
    }
    // An answer with no slot, or with one idle for more than 1080 ticks, has no saved address to
    // be translated to and is dropped.
    if (!slot || Age(slot->last_tick) > DNS_SLOT_TICKS) {
        return 1;
    }
    const int32_t server = ServerIndex(p->src_addr);
    if (server < 0) {
        return 1;
    }
    // A translated answer restores full trust, so the next query starts a new count and a new
    // first tick.
    qetaDnsIP[server].alive = 1;
    qetaDnsIP[server].unanswered = 0;
    qetaDnsIP[server].first_unanswered_tick = 0;
    slot->last_tick = static_cast<uint32_t>(CurTick());
    // The host sees the reply come from the address and MAC it sent the query to; otherwise its
    // resolver would not match the two.
    p->src_addr = slot->query_dst_ip;
    StoreBE32(p->ip_header + IPV4_SRC, p->src_addr);
    kmemcpy(p->frame + ETH_SRC, slot->query_dst_mac, ETH_ADDR_LEN);
    Resum(p);
    return 0;
}

// Shared by the two setters, which differ in how load reads the value at an index.
template <typename T, typename Load>
void SetUpdateServers(const T* addresses, uint32_t n, Load load) {
    // The old list goes first, so the duplicate test below sees just the new entries, and a null
    // pointer leaves the list empty. The input must not be dnsUpdateServers itself. The values a,
    // 0, a, b give a, b and a count of 2.
    kmemset(dnsUpdateServers, 0, sizeof(dnsUpdateServers));
    dnsUpdateServersCount = 0;
    if (!addresses) {
        return;
    }
    for (uint32_t i = 0; i < n && dnsUpdateServersCount < static_cast<int32_t>(DNS_UPDATE_SERVERS);
         ++i) {
        const uint32_t a = load(addresses, i);
        if (a != 0 && !DNS_IsUpdateServer(a)) {
            dnsUpdateServers[dnsUpdateServersCount++] = a;
        }
    }
}

}  // namespace

extern "C" {

// Only the first qetaDnsIPCount entries are in use. The index of an entry is also part of its
// probe's identifier, so entries must not move while a probe is out.
GatewayDnsServer qetaDnsIP[DNS_SERVERS];
int32_t qetaDnsIPCount;
DnsRedirect dnsSess[DNS_SESSIONS];
uint32_t dnsUpdateServers[DNS_UPDATE_SERVERS];
int32_t dnsUpdateServersCount;

// Three labels under the reserved .invalid domain, which no server
// resolves: "probe.dns.invalid".
const uint8_t dns_probe_name[] = {5, 'p', 'r', 'o', 'b', 'e', 3, 'd', 'n', 's',
                                  7, 'i', 'n', 'v', 'a', 'l', 'i', 'd', 0};
// Counts the closing zero byte, as a name in wire form needs it: 6 + 4 + 8 + 1 = 19.
const uint32_t dns_probe_name_len = sizeof(dns_probe_name);

int32_t DNS_CheckPacket(int32_t direction, IPPacket* packet) {
    // While the tunnel is not connected, DNS packets pass unchanged.
    if (!packet || client.state != CLIENT_STATE_CONNECTED ||
        (packet->protocol != IP_PROTO_TCP && packet->protocol != IP_PROTO_UDP)) {
        return 0;
    }
    if (direction == 0) {
        return packet->dst_port == DNS_PORT ? Query(packet) : 0;
    }
    return packet->src_port == DNS_PORT ? Answer(packet) : 0;
}

int32_t DNS_InspectPacket(const uint8_t* frame, uint32_t length, int32_t* out_update,
                          int32_t* out_tkey, int32_t* out_foreign) {
    Inspection in;
    // The IPv4 header is taken to start right after a plain Ethernet header, whereas Query passes
    // the packet's own link_len.
    Inspect(frame, length, ETH_HEADER_LEN, &in);
    dns::Report(in, out_update, out_tkey, out_foreign);
    return in.result;
}

void DNS_FindAliveDnsServers(uint32_t address) {
    if (!ProbeConditions()) {
        return;
    }
    if (address == 0) {
        // The slots go with the list: an answer still under way to an old query then finds no slot
        // and is dropped.
        kmemset(qetaDnsIP, 0, sizeof(qetaDnsIP));
        kmemset(dnsSess, 0, sizeof(dnsSess));
        qetaDnsIPCount = 0;
        // The stored length is capped at the size of the buffer, so the walk stays inside it.
        const uint32_t held = client.dyncfg_len < sizeof(client.dyncfg) ? client.dyncfg_len
                                                                         : sizeof(client.dyncfg);
        DyncfgWalk walk;
        DyncfgBegin(&walk, client.dyncfg, held);
        DyncfgElement e;
        // The room is tested before the next element is fetched, and again for each address, since
        // one element can hold several.
        while (qetaDnsIPCount < static_cast<int32_t>(DNS_SERVERS) &&
               DyncfgNextElement(&walk, &e)) {
            if (e.type != DYNCFG_ADDRESSES) {
                continue;
            }
            for (uint32_t i = 0; i < e.count && qetaDnsIPCount < static_cast<int32_t>(DNS_SERVERS);
                 ++i) {
                qetaDnsIP[qetaDnsIPCount++].address =
                    LoadLE32(e.p + DYNCFG_ELEMENT_HEAD + IPV4_ADDR_LEN * i);
            }
        }
    }
    for (int32_t i = 0; i < qetaDnsIPCount; ++i) {
        if (address == 0 || qetaDnsIP[i].address == address) {
            Probe(static_cast<uint32_t>(i));
        }
    }
}

void DNS_SetUpdateServers(const uint32_t* addresses, uint32_t n) {
    SetUpdateServers(addresses, n, [](const uint32_t* a, uint32_t i) { return a[i]; });
}

}  // extern "C"

void DNS_SetUpdateServersWire(const uint8_t* data, uint32_t n) {
    // n counts addresses, not bytes: address i is read at byte 4 * i, so data must hold 4 * n
    // bytes.
    SetUpdateServers(data, n, [](const uint8_t* d, uint32_t i) { return LoadLE32(d + IPV4_ADDR_LEN * i); });
}

extern "C" {

int32_t DNS_IsUpdateServer(uint32_t address) {
    // Zero is refused before the search, which lets callers pass an address that is not set.
    if (address == 0) {
        return 0;
    }
    for (int32_t i = 0; i < dnsUpdateServersCount; ++i) {
        if (dnsUpdateServers[i] == address) {
            return 1;
        }
    }
    return 0;
}

int32_t CheckPtrIsVpnIp(const uint8_t* name, uint32_t length, uint32_t address) {
    static const char kSuffix[] = {7, 'i', 'n', '-', 'a', 'd', 'd', 'r', 4, 'a', 'r', 'p', 'a', 0};
    if (!name || length == 0) {
        return 0;
    }
    // The longest name has four labels of one length byte and three digits, 16 bytes, and then the
    // 14-byte suffix.
    uint8_t built[4 * 4 + sizeof(kSuffix)];
    uint32_t n = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t octet = (address >> (8 * k)) & 0xFF;
        uint8_t digits[3];
        uint32_t count = 0;
        uint32_t v = octet;
        // The digits come out lowest first and are copied backwards below: 105 is stored as 5, 0,
        // 1. The do loop gives an octet of 0 its one digit.
        do {
            digits[count++] = static_cast<uint8_t>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        built[n++] = static_cast<uint8_t>(count);
        while (count > 0) {
            built[n++] = digits[--count];
        }
    }
    kmemcpy(built + n, kSuffix, sizeof(kSuffix));
    n += sizeof(kSuffix);
    return length == n && SameBytes(name, built, n) ? 1 : 0;
}

char* ExtractHostFromDns(const uint8_t* message, const uint8_t* end) {
    if (!message || !end || end < message + DNS_HEADER ||
        LoadBE16(message + DNS_QDCOUNT) != 1) {
        return nullptr;
    }
    const uint32_t len = static_cast<uint32_t>(end - message);
    char* text = static_cast<char*>(MVAlloc(DNS_HOST_TEXT));
    if (!text) {
        return nullptr;
    }
    uint32_t pos = DNS_HEADER;
    uint32_t out = 0;
    uint32_t jumps = 0;
    for (;;) {
        if (pos >= len) {
            break;
        }
        const uint8_t b = message[pos];
        if (b == 0) {
            // A terminator with no label before it means the root name, which has no text to
            // return.
            if (out == 0) {
                break;  // the root name
            }
            text[out] = '\0';
            return text;
        }
        if ((b & LABEL_POINTER) == LABEL_POINTER) {
            if (pos + LABEL_POINTER_LEN > len || ++jumps > DNS_HOST_JUMPS) {
                break;
            }
            // Clears the two marker bits to get the offset: 0xC00C becomes 12.
            const uint32_t target = LoadBE16(message + pos) & ~(uint32_t{LABEL_POINTER} << 8);
            // A pointer must lead backwards, but that alone does not end a loop: a label at 12
            // followed by a pointer to 12 would repeat without end. The jump limit above stops it.
            if (target >= pos) {
                break;
            }
            pos = target;
            continue;
        }
        // The length test counts the dot that will precede this label, so the text never passes
        // 252 characters and its closing zero fits in the 272-byte buffer.
        if (b > LABEL_MAX || b + 1u > len - pos || out + (out ? 1u : 0u) + b > DNS_HOST_CHARS) {
            break;
        }
        if (out) {
            text[out++] = '.';
        }
        kmemcpy(text + out, message + pos + 1, b);
        out += b;
        pos += b + 1u;
    }
    // Each break above leads here, so the buffer is freed on failure; the one success returns from
    // inside the loop.
    MVFree(text);
    return nullptr;
}

int32_t ExtractIPVecFromDns(const uint8_t* message, const uint8_t* end, uint32_t** out) {
    if (out) {
        *out = nullptr;
    }
    if (!message || !end || !out || end < message + DNS_HEADER) {
        return -1;
    }
    const uint32_t len = static_cast<uint32_t>(end - message);
    const uint32_t qd = LoadBE16(message + DNS_QDCOUNT);
    const uint32_t an = LoadBE16(message + DNS_ANCOUNT);
    // Checked before the allocation, so a large answer count in a short message cannot ask for
    // more than a third of the message's length. The product is at most 65535 * 12 and does not
    // overflow.
    if (len < an * (DNSRR_FIXED + LABEL_POINTER_LEN)) {
        return -1;
    }
    WireReader r(message, len);
    r.skip(DNS_HEADER);
    for (uint32_t q = 0; q < qd; ++q) {
        uint32_t pos = r.pos();
        if (!SkipName(message, len, &pos) || !r.seek(pos) || !r.skip(DNSQ_FIXED)) {
            return -1;
        }
    }
    // With no answers nothing is allocated and the loop below does not run, so the frees inside it
    // never see a null pointer.
    uint32_t* addresses = an ? static_cast<uint32_t*>(MVAlloc(an * ADDR_A_LEN)) : nullptr;
    if (an && !addresses) {
        return -1;
    }
    int32_t count = 0;
    for (uint32_t rr = 0; rr < an; ++rr) {
        uint32_t pos = r.pos();
        if (!SkipName(message, len, &pos) || !r.seek(pos)) {
            MVFree(addresses);
            return -1;
        }
        const uint16_t type = r.u16be();
        r.skip(DNSRR_RDLENGTH - DNSRR_CLASS);
        const uint32_t rdlen = r.u16be();
        const uint8_t* data = r.bytes(rdlen);
        if (!data) {
            MVFree(addresses);
            return -1;
        }
        // Answers of other types, such as CNAME, are passed over. The array has room for one
        // address per answer, so count cannot pass its end.
        if (type == DNS_TYPE_A && rdlen == ADDR_A_LEN) {
            addresses[count++] = LoadBE32(data);
        }
    }
    // An unused array is freed here, so a count of 0 comes with a null pointer and leaves the
    // caller nothing to free.
    if (count == 0 && addresses) {
        MVFree(addresses);
        addresses = nullptr;
    }
    *out = addresses;
    return count;
}

}  // extern "C"
