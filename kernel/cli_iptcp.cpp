// Packets into the tunnel: a host packet protected and queued towards the
// gateway; TCP segments with the MSS option clamped to what the tunnel
// adapter carries, and segments that still exceed the session's segment size
// cut into smaller ones.
#include "cli_iptcp.h"

#include "cli_filt.h"
#include "cli_fram.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_prox.h"
#include "cli_record.h"
#include "cli_stat.h"
#include "cli_udp.h"
#include "cli_wire.h"
#include "firewall.h"

namespace {

enum : uint32_t {
    MAX_PAYLOAD = 65535,
};

// The TCP header length of the segment the record describes, or 0.
uint32_t SegmentHeaderLen(const IPPacket* p) {
    // Fixed layout: the IP path bounded the payload; one check for the header.
    if (p->protocol != IP_PROTO_TCP || p->payload_len < TCP_HEADER) {
        return 0;
    }
    // The length comes from the segment itself, so it is used only between the fixed header size
    // and the payload size. Both callers take 0 as "leave this packet alone".
    const uint32_t thl = TcpHeaderLen(p->ip_header + p->header_len);
    return thl >= TCP_HEADER && thl <= p->payload_len ? thl : 0;
}

}  // namespace

extern "C" {

// One buffer for every cut: each piece overwrites the one before, which works because AddToSend
// copies the bytes into its own frames. Two cuts must not run at once.
uint8_t fragframe[IP_FRAGFRAME_SIZE];

int32_t IPTunnelSegmentLimit(uint32_t tcp_header_len) {
    const FilterAdapter* a = client.cur_adapter;
    if (!a) {
        return 0;
    }
    // The MTU already leaves out the link header while ad_maxframelen includes it, so only the
    // fallback subtracts the Ethernet header.
    int64_t size = a->mtu != 0 ? a->mtu
                               : static_cast<int64_t>(a->ad_maxframelen) -
                                     (a->ad_type == AD_TYPE_ETHERNET ? ETH_HEADER_LEN : 0);
    if (size <= 0) {
        return 0;
    }
    if (size > MAX_PAYLOAD) {
        size = MAX_PAYLOAD;
    }
    // With an MTU of 1500, a 20-byte TCP header and, say, 60 bytes of tunnel overhead, 1500 - (20
    // + 60 + 20) leaves 1400 bytes of data.
    const int64_t limit = size - (tcp_header_len + FilterGetMaxHeaderSize() + IPV4_HEADER);
    return limit > 0 ? static_cast<int32_t>(limit) : 0;
}

int32_t ChangeMSS(IPPacket* p, FirewallSession* session) {
    if (!p || !p->ip_header || !session || !client.cur_adapter) {
        return 0;
    }
    const uint32_t thl = SegmentHeaderLen(p);
    if (thl == 0) {
        return 0;
    }
    int32_t limit = IPTunnelSegmentLimit(thl);
    if (limit <= 0) {
        return 0;
    }
    // A size the session already holds wins over the fresh limit; otherwise this segment sets it,
    // even when it carries no MSS option.
    if (session->tcp.mss != 0) {
        limit = session->tcp.mss;
    } else {
        session->tcp.mss = static_cast<uint16_t>(limit > 0xFFFF ? 0xFFFF : limit);
    }
    uint8_t* tcp = p->ip_header + p->header_len;
    uint32_t next = TCP_HEADER;
    uint32_t len = 0;
    for (uint8_t kind; (kind = IPNextOption(tcp, &next, thl, &len)) != 0;) {
        if (kind != TCP_OPT_MSS) {
            continue;
        }
        // The first MSS option decides.
        uint8_t* value = tcp + next - len + OPT_VALUE;
        if (len != TCP_OPT_MSS_LEN) {
            return 0;
        }
        const uint16_t mss = LoadBE16(value);
        if (mss == 0) {
            return 0;
        }
        // With a limit of 1400, an offer of 1460 is rewritten to 1400 and the TCP checksum redone.
        // An offer of 1300 stays, and becomes the session's size that later segments are clamped
        // to.
        if (mss > limit) {
            StoreBE16(value, static_cast<uint16_t>(limit));
            CalcUdpTcpChkSum(p->src_addr, p->dst_addr, IP_PROTO_TCP, tcp, p->payload_len);
            return 1;
        }
        session->tcp.mss = mss;
        return 0;
    }
    return 0;
}

uint32_t IPCutTcpSegment(IPPacket* p, FirewallSession* session) {
    if (!p || !p->ip_header || !session || session->tcp.mss == 0) {
        return 0;
    }
    const uint32_t thl = SegmentHeaderLen(p);
    if (thl == 0) {
        return 0;
    }
    // The session's size may stem from a segment with another header length, so the smaller of it
    // and the current bound counts. It is never 0 here, which the loop below needs to advance.
    uint32_t limit = session->tcp.mss;
    const int32_t m = IPTunnelSegmentLimit(thl);
    if (m > 0 && static_cast<uint32_t>(m) < limit) {
        limit = static_cast<uint32_t>(m);
    }
    if (thl + limit >= p->payload_len) {
        return 0;
    }
    const uint8_t* tcp = p->ip_header + p->header_len;
    const uint32_t data = p->payload_len - thl;
    const uint32_t seq = LoadBE32(tcp + TCP_SEQ);

    // Each piece is a whole packet of its own: don't-fragment set.
    IPPacket whole = *p;
    whole.ip_flags = static_cast<uint8_t>((p->ip_flags | IP_FLAG_DONT_FRAGMENT) &
                                          ~IP_FLAG_MORE_FRAGMENTS);
    // 3000 bytes with a limit of 1400 go out as 1400, 1400 and 200, at sequence offsets 0, 1400
    // and 2800.
    for (uint32_t off = 0; off < data; off += limit) {
        const uint32_t n = data - off < limit ? data - off : limit;
        // A fresh record for each piece, since IPTunnelSend writes to the one it is given.
        IPPacket q = whole;
        q.frame = fragframe;
        q.ip_header = fragframe + p->link_len;
        kmemcpy(fragframe, p->frame, p->link_len);
        const uint32_t hl = CopyIPHeader(&whole, 0, thl + n, thl + n, q.ip_header);
        uint8_t* t = q.ip_header + hl;
        kmemcpy(t, tcp, thl);
        StoreBE32(t + TCP_SEQ, seq + off);
        // FIN stands after the last data byte, so an earlier piece carrying it would end the
        // stream too soon.
        if (off + n < data) {
            t[TCP_FLAGS] &= static_cast<uint8_t>(~(TCP_PSH | TCP_FIN));
        }
        kmemcpy(t + thl, tcp + thl + off, n);
        CalcUdpTcpChkSum(p->src_addr, p->dst_addr, IP_PROTO_TCP, t, thl + n);
        q.header_len = static_cast<uint8_t>(hl);
        q.payload_len = thl + n;
        q.size_limit = hl + thl + n;
        const int32_t r = IPTunnelSend(&q);
        // Either failure ends the cutting; pieces queued before it stay queued.
        if (r == IP_TUNNEL_REFUSED) {
            return IP_CONSUMED;
        }
        if (r == IP_TUNNEL_NOT_QUEUED) {
            return IP_NOT_QUEUED;
        }
    }
    return IP_CONSUMED;
}

int32_t IPTunnelSend(IPPacket* p) {
    // Taken before protection, so the two byte counts below can differ.
    const uint32_t inner = p->header_len + p->payload_len;
    StatIncRecvPacks(p);
    if (MakeProxyFromTerm(p) != 0) {
        return IP_TUNNEL_REFUSED;
    }
    if (GuardTreatSendPack(p) == 0) {
        StatIncRecvErrPacks(p);
        return IP_TUNNEL_REFUSED;
    }
    // AddToSend copies this link header in front of each fragment, so it must be written first.
    FrameMakeHeader(p->frame, client.gw_mac, client.adapter_mac);
    ChangeProxyPacketACC(p, p->port->side);
    p->counted[IP_COUNT_BYTESIN0] = inner;
    p->counted[IP_COUNT_BYTESOUT1] = p->header_len + p->payload_len;
    if (AddToSend(p, 1) != KCORE_OK) {
        return IP_TUNNEL_NOT_QUEUED;
    }
    StatIncOkRecvSend(p);
    return IP_TUNNEL_QUEUED;
}

}  // extern "C"
