// DNS over TCP as a stream: the segments of each direction of a conversation
// with port 53 put back in order, and every complete length-prefixed message
// classified as the packet classifier classifies a segment's messages.
#include "Device.h"
#include "cli_client.h"
#include "cli_dns.h"
#include "cli_dns_int.h"
#include "cli_ip.h"
#include "cli_span.h"

using dns::DNS_PORT;
using dns::Age;
using dns::Inspection;

namespace {

enum : uint32_t {
    LENGTH_PREFIX = 2,  // before each message of a stream
};

// Signed distance from b to a in sequence space.
int32_t SeqDiff(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b);
}

// Frees a part's bytes and fills its slot with the last part, so the array stays dense but
// unordered. A caller walking the array must not step on after this, since slot i now holds a part
// it has not looked at.
void FreePart(DnsFlowStream* s, uint32_t i) {
    DrvFreeMem(s->parts[i].data);
    s->parts[i] = s->parts[--s->part_count];
    kmemset(&s->parts[s->part_count], 0, sizeof(s->parts[0]));
}

// Appends what the kept parts add at next_seq, as far as no gap remains.
int32_t TakeParts(DnsFlowStream* s) {
    bool moved = true;
    while (moved) {
        moved = false;
        for (uint32_t i = 0; i < s->part_count; ++i) {
            const DnsFlowPart p = s->parts[i];
            const int32_t ahead = SeqDiff(p.seq, s->next_seq);
            if (ahead > 0) {
                continue;
            }
            // A part may overlap bytes already taken. With next_seq 1000, a part at 990 of 30
            // bytes skips 10, appends 20 and moves next_seq to 1020; one of 10 bytes or fewer adds
            // nothing and is just freed.
            const uint32_t skip = static_cast<uint32_t>(-ahead);
            if (skip < p.length) {
                if (TCP_AppendBuffer(s, p.data + skip, p.length - skip) != 0) {
                    return -1;
                }
                s->next_seq += p.length - skip;
            }
            FreePart(s, i);
            moved = true;
            break;
        }
    }
    return 0;
}

// The payload of a segment at seq into its direction: 0, or -1 when the
// stream cannot be followed any more.
int32_t Accept(DnsFlowStream* s, uint32_t seq, const uint8_t* data, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    const int32_t ahead = SeqDiff(seq, s->next_seq);
    if (ahead > 0) {
        // The bytes up to the part's end must fit the buffer once the gap
        // is filled.
        const uint64_t end = static_cast<uint64_t>(s->length) + static_cast<uint32_t>(ahead) + length;
        if (end > DNS_FLOW_BUFFER_MAX) {
            return -1;
        }
        return TCP_CreatePart(s, seq, data, length);
    }
    const uint32_t skip = static_cast<uint32_t>(-ahead);
    if (skip >= length) {
        return 0;  // all of it seen already
    }
    if (TCP_AppendBuffer(s, data + skip, length - skip) != 0) {
        return -1;
    }
    // Must advance before TakeParts, which measures each kept part against it.
    s->next_seq += length - skip;
    return TakeParts(s);
}

// Classifies the complete messages of a direction's buffer into *in and
// keeps what follows the last of them: false on a malformed message.
bool Drain(DnsFlowStream* s, Inspection* in) {
    const uint32_t tunnel_addr = ClientTunnelAddress();
    WireReader stream(s->buffer, s->length);
    uint32_t pos = 0;  // the end of the last complete message
    bool ok = true;
    while (stream.has(LENGTH_PREFIX)) {
        const uint32_t mlen = stream.u16be();
        if (mlen < DNS_HEADER) {
            ok = false;
            break;
        }
        const uint8_t* m = stream.bytes(mlen);
        if (!m) {
            break;  // the rest comes later
        }
        // The first complete message decides between query and response; later ones in the same
        // call add only what WalkMessage records.
        if (in->result == 0) {
            in->result = (m[DNS_FLAGS] & DNS_FLAG_RESPONSE) ? DNS_RESPONSE : DNS_QUERY;
        }
        if (!dns::WalkMessage(m, mlen, true, tunnel_addr, in)) {
            ok = false;
            break;
        }
        // Set only after a message passes, so a partial one is kept together with its length
        // prefix. Messages of 40 and 30 bytes put pos at 74; with 80 bytes held, the last 6 move
        // to the front.
        pos = stream.pos();
    }
    if (ok && pos > 0) {
        kmemmove(s->buffer, s->buffer + pos, s->length - pos);
        s->length -= pos;
    }
    return ok;
}

// Takes a free slot, or else evicts the flow idle longest, so it always returns one. The caller
// must set last_tick, as the slot starts with it zeroed.
DNS_flow* OpenFlow(uint32_t src, uint16_t sport, uint32_t dst, uint16_t dport) {
    DNS_flow* f = nullptr;
    for (uint32_t i = 0; i < DNS_FLOWS && !f; ++i) {
        if (!dnsFlows[i].in_use) {
            f = &dnsFlows[i];
        }
    }
    if (!f) {
        f = &dnsFlows[0];
        for (uint32_t i = 1; i < DNS_FLOWS; ++i) {
            if (Age(dnsFlows[i].last_tick) > Age(f->last_tick)) {
                f = &dnsFlows[i];
            }
        }
        DNS_ResetFlow(f);
    }
    f->in_use = 1;
    f->client_addr = src;
    f->client_port = sport;
    f->server_addr = dst;
    f->server_port = dport;
    return f;
}

}  // namespace

extern "C" {

// Static storage starts zeroed, so each slot is free until OpenFlow claims it.
DNS_flow dnsFlows[DNS_FLOWS];

// Judges one whole message without a length prefix and touches no flow. Unlike the stream path, a
// malformed message replaces the query or response result already set from its header.
int32_t DNS_InspectMessage(const uint8_t* message, uint32_t length, int32_t* out_update,
                           int32_t* out_tkey, int32_t* out_foreign) {
    Inspection in;
    kmemset(&in, 0, sizeof(in));
    if (!message || length < DNS_HEADER) {
        in.result = DNS_MALFORMED;
    } else {
        in.result = (message[DNS_FLAGS] & DNS_FLAG_RESPONSE) ? DNS_RESPONSE : DNS_QUERY;
        if (!dns::WalkMessage(message, length, true, ClientTunnelAddress(), &in)) {
            in.result = DNS_MALFORMED;
            in.foreign = true;  // a malformed UPDATE adds nothing of the host's own
        }
    }
    dns::Report(in, out_update, out_tkey, out_foreign);
    return in.result;
}

// Matches the address and port pair either way round: direction 0 is client to server, 1 the
// reverse. *direction is written only on a match.
DNS_flow* DNS_FindFlow(uint32_t src, uint16_t sport, uint32_t dst, uint16_t dport,
                       int32_t* direction) {
    DNS_flow* found = nullptr;
    int32_t dir = 0;
    for (uint32_t i = 0; i < DNS_FLOWS; ++i) {
        DNS_flow* f = &dnsFlows[i];
        if (!f->in_use) {
            continue;
        }
        if (Age(f->last_tick) > DNS_FLOW_TICKS) {
            DNS_ResetFlow(f);
            continue;
        }
        // The scan goes on after a match so that expired flows in the later slots are still
        // released.
        if (found) {
            continue;
        }
        if (f->client_addr == src && f->client_port == sport && f->server_addr == dst &&
            f->server_port == dport) {
            found = f;
            dir = 0;
        } else if (f->client_addr == dst && f->client_port == dport && f->server_addr == src &&
                   f->server_port == sport) {
            found = f;
            dir = 1;
        }
    }
    if (found && direction) {
        *direction = dir;
    }
    return found;
}

// Frees both directions' buffers and kept parts before the zeroing loses their pointers. The
// zeroing also clears in_use, which frees the slot. Null is accepted, as a lookup without a match
// may be passed straight in.
void DNS_ResetFlow(DNS_flow* flow) {
    if (!flow) {
        return;
    }
    for (DnsFlowStream& s : flow->stream) {
        DrvFreeMem(s.buffer);
        for (uint32_t i = 0; i < s.part_count; ++i) {
            DrvFreeMem(s.parts[i].data);
        }
    }
    kmemset(flow, 0, sizeof(*flow));
}

void DNS_ResetAllFlows(void) {
    for (DNS_flow& f : dnsFlows) {
        DNS_ResetFlow(&f);
    }
}

// Keeps a copy of a segment that lies beyond a gap, at most one per sequence number: 300 bytes
// replace 100 held at the same seq, while 50 are dropped with 0 returned.
int32_t TCP_CreatePart(DnsFlowStream* stream, uint32_t seq, const uint8_t* data, uint32_t length) {
    if (!stream || !data || length == 0 || length > DNS_FLOW_PART_MAX) {
        return -1;
    }
    int32_t same = -1;
    for (uint32_t i = 0; i < stream->part_count; ++i) {
        if (stream->parts[i].seq == seq) {
            same = static_cast<int32_t>(i);
        }
    }
    if (same >= 0 && stream->parts[same].length >= length) {
        return 0;
    }
    // A full array refuses only a new sequence number; a longer copy of a held one reuses the room
    // that FreePart makes.
    if (same < 0 && stream->part_count >= DNS_FLOW_PARTS) {
        return -1;
    }
    // Allocated before the shorter part is freed, so a failure leaves the stream unchanged.
    auto* copy = static_cast<uint8_t*>(DrvMemAlloc(length));
    if (!copy) {
        return -1;
    }
    kmemcpy(copy, data, length);
    if (same >= 0) {
        FreePart(stream, static_cast<uint32_t>(same));  // the shorter part gives way
    }
    DnsFlowPart& p = stream->parts[stream->part_count++];
    p.seq = seq;
    p.length = length;
    p.data = copy;
    return 0;
}

// Adds bytes at the buffer's end and leaves next_seq to the caller. On -1 the stream is as it was,
// because the old buffer is freed only once its contents are copied.
int32_t TCP_AppendBuffer(DnsFlowStream* stream, const uint8_t* data, uint32_t length) {
    if (!stream || (!data && length != 0)) {
        return -1;
    }
    const uint64_t need = static_cast<uint64_t>(stream->length) + length;
    if (need > DNS_FLOW_BUFFER_MAX) {
        return -1;
    }
    if (need > stream->capacity || !stream->buffer) {
        uint32_t capacity = stream->capacity ? stream->capacity : DNS_FLOW_BUFFER_MIN;
        // Doubling keeps reallocations few: from 1024, a need of 3000 gives 4096.
        while (capacity < need) {
            capacity *= 2;
        }
        auto* grown = static_cast<uint8_t*>(DrvMemAlloc(capacity));
        if (!grown) {
            return -1;
        }
        if (stream->length) {
            kmemcpy(grown, stream->buffer, stream->length);
        }
        DrvFreeMem(stream->buffer);
        stream->buffer = grown;
        stream->capacity = capacity;
    }
    if (length) {
        kmemcpy(stream->buffer + stream->length, data, length);
        stream->length += length;
    }
    return 0;
}

// Drops the flow a TCP frame belongs to, whichever side sent it: 1 when one was dropped, otherwise
// 0.
int32_t DNS_InvalidateFlowByPacket(const uint8_t* frame, uint32_t length) {
    dns::Segment seg;
    if (!dns::LocateSegment(frame, length, ETH_HEADER_LEN, &seg) || seg.protocol != IP_PROTO_TCP) {
        return 0;
    }
    DNS_flow* f = DNS_FindFlow(IPv4Src(seg.ip), LoadBE16(seg.transport + TCP_SRC_PORT),
                               IPv4Dst(seg.ip), LoadBE16(seg.transport + TCP_DST_PORT), nullptr);
    if (!f) {
        return 0;
    }
    DNS_ResetFlow(f);
    return 1;
}

// Follows a conversation from its SYN: finds or opens the flow, puts the payload in order through
// Accept, then has Drain classify what is complete. The result covers only messages completed by
// this segment.
int32_t DNS_InspectPacketFlow(const uint8_t* frame, uint32_t length, int32_t* out_update,
                              int32_t* out_tkey, int32_t* out_foreign) {
    Inspection in;
    kmemset(&in, 0, sizeof(in));
    // Gives the outputs their empty values first, for the early returns below.
    dns::Report(in, out_update, out_tkey, out_foreign);
    dns::Segment seg;
    if (!dns::LocateSegment(frame, length, ETH_HEADER_LEN, &seg) || seg.protocol != IP_PROTO_TCP) {
        return DNS_NOT_DNS;
    }
    const uint8_t* t = seg.transport;
    const uint32_t src = IPv4Src(seg.ip), dst = IPv4Dst(seg.ip);
    const uint16_t sport = LoadBE16(t + TCP_SRC_PORT), dport = LoadBE16(t + TCP_DST_PORT);
    if (sport != DNS_PORT && dport != DNS_PORT) {
        return DNS_NOT_DNS;
    }
    const uint8_t flags = t[TCP_FLAGS];
    uint32_t seq = LoadBE32(t + TCP_SEQ);
    int32_t dir = 0;
    DNS_flow* f = DNS_FindFlow(src, sport, dst, dport, &dir);
    // Only a SYN without ACK opens a flow, so its sender becomes the client. The server's SYN with
    // ACK finds that flow as direction 1.
    if ((flags & (TCP_SYN | TCP_ACK | TCP_RST)) == TCP_SYN) {
        // A new conversation, perhaps on the ports of one that ended unseen.
        DNS_ResetFlow(f);
        f = OpenFlow(src, sport, dst, dport);
        dir = 0;
    }
    if (!f) {
        return DNS_NOT_DNS;
    }
    if (flags & TCP_RST) {
        DNS_ResetFlow(f);
        return DNS_NOT_DNS;
    }
    DnsFlowStream* s = &f->stream[dir];
    if (flags & TCP_SYN) {
        // A repeated SYN must not move next_seq back over bytes already taken.
        if (!s->synced) {
            s->synced = 1;
            s->next_seq = seq + 1;
        }
        // Payload carried with a SYN at 1000 starts at 1001, which matches the next_seq set above.
        seq += 1;  // the SYN takes one sequence number
    }
    if (!s->synced) {
        return DNS_NOT_DNS;  // its SYN was not seen: no place to start from
    }
    f->last_tick = static_cast<uint32_t>(CurTick());
    bool ok = Accept(s, seq, seg.payload, seg.payload_len) == 0;
    if (ok) {
        ok = Drain(s, &in);
    }
    if (!ok) {
        in.error = true;
        if (in.update) {
            in.foreign = true;  // as for a segment: an error in an UPDATE counts foreign
        }
        if (in.result == 0) {
            in.result = DNS_MALFORMED;
        }
    }
    if (flags & TCP_FIN) {
        s->closed = 1;
    }
    if (!ok || (f->stream[0].closed && f->stream[1].closed)) {
        DNS_ResetFlow(f);
    }
    dns::Report(in, out_update, out_tkey, out_foreign);
    return in.result;
}

}  // extern "C"
