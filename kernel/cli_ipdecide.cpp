// IP path, the decision: every IPv4 packet of a received frame, parsed into
// its record, reassembled when it is a fragment, and decided by its side and
// the tunnel state: passed unchanged, dropped, or rebuilt and sent by the
// core (into or out of the tunnel).
#include "cli_ipdecide.h"

#include "cli_client.h"
#include "cli_dns.h"
#include "cli_filt.h"
#include "cli_fram.h"
#include "cli_guard.h"
#include "cli_icmp.h"
#include "cli_ip.h"
#include "cli_iptcp.h"
#include "cli_lcfg_policy.h"
#include "cli_prox.h"
#include "cli_stat.h"
#include "cli_syn.h"
#include "cli_udp.h"
#include "firewall.h"

namespace {

// A range test: it relies on the handshake states having consecutive values in the order they are
// passed through.
bool Handshaking() {
    return client.state >= CLIENT_STATE_WAIT_SYNRR && client.state <= CLIENT_STATE_SYNOKF_OK;
}

bool Connected() {
    return client.state == CLIENT_STATE_CONNECTED;
}

// An index out of the table, such as the -1 of an unknown address, gives -1 instead of a read
// outside the table.
int32_t KindOf(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(ADDR_TABLE_ENTRIES) ? client.stats[index].kind
                                                                          : -1;
}


bool AllZero(const uint8_t* mac) {
    for (uint32_t i = 0; i < ETH_ADDR_LEN; ++i) {
        if (mac[i] != 0) {
            return false;
        }
    }
    return true;
}

bool AllOnes(const uint8_t* mac) {
    for (uint32_t i = 0; i < ETH_ADDR_LEN; ++i) {
        if (mac[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

// Reads the ports of an unfragmented UDP or TCP packet; false when its
// transport header is short (one check of the fixed header against the
// payload the IP path bounded).
bool ReadPorts(IPPacket* p) {
    // Cleared first, so a protocol without ports, or a piece of a datagram, shows 0 and not old
    // values.
    p->src_port = 0;
    p->dst_port = 0;
    // The transport header may continue in a later piece; IPPacketReceived calls again once the
    // packet is whole.
    if (p->ip_flags & IP_FLAG_MORE_FRAGMENTS) {
        return true;
    }
    const uint8_t* t = p->ip_header + p->header_len;
    if (p->protocol == IP_PROTO_UDP) {
        if (p->payload_len < UDP_HEADER) {
            return false;
        }
    } else if (p->protocol == IP_PROTO_TCP) {
        if (p->payload_len < TCP_HEADER) {
            return false;
        }
    } else {
        return true;
    }
    // The ports of TCP and UDP lie at the same places.
    p->src_port = LoadBE16(t + UDP_SRC_PORT);
    p->dst_port = LoadBE16(t + UDP_DST_PORT);
    return true;
}

// Where a decision leads.
enum class Next {
    Pass,      // the packet goes on as it is
    Consumed,  // dropped or taken
    Filter,    // the local filter decides
    Firewall,  // the stateless firewall check decides
};

// With sent set, verdict is the final answer and next is not looked at; otherwise next leads on
// and verdict is not read.
struct Decision {
    Next next;
    uint32_t verdict;  // when the core sent the packet itself
    bool sent;
};

Decision Go(Next n) {
    return Decision{n, IP_CONSUMED, false};
}

Decision Sent(uint32_t verdict) {
    return Decision{Next::Consumed, verdict, true};
}

bool HostSide(const IPPacket* p) {
    return p->port->side == PORT_SIDE_HOST;
}

// Sends the packet on by the core, counted: IP_CONSUMED, or IP_NOT_QUEUED.
uint32_t SendOn(IPPacket* p, int32_t wipe) {
    // Only a packet that was queued is counted, from the byte counts the caller put into the
    // record beforehand.
    if (AddToSend(p, wipe) != KCORE_OK) {
        return IP_NOT_QUEUED;
    }
    StatIncOkRecvSend(p);
    return IP_CONSUMED;
}

// For a packet sent on with its length unchanged: what enters on one side leaves on the other, so
// both counters get the same number.
void CountThrough(IPPacket* p) {
    const uint32_t len = p->header_len + p->payload_len;
    if (HostSide(p)) {
        p->counted[IP_COUNT_BYTESIN0] = len;
        p->counted[IP_COUNT_BYTESOUT1] = len;
    } else {
        p->counted[IP_COUNT_BYTESIN1] = len;
        p->counted[IP_COUNT_BYTESOUT0] = len;
    }
}

// A datagram from the gateway: its inner packet delivered to the host, or
// a control message consumed.
Decision FromGateway(IPPacket* p, uint32_t frame_len) {
    // Checks the outer datagram, has GuardTreatRecvPack open it, then takes the inner packet
    // through proxy translation, DNS inspection and the firewall before queuing it for the host.
    // From that call on, the record describes the inner packet.
    const uint8_t* udp = p->ip_header + p->header_len;
    // Taken now, because the outer length is gone from the record once the datagram is opened.
    const uint32_t outer = p->header_len + p->payload_len;
    if (p->protocol != IP_PROTO_UDP || p->src_port != TPROT_PORT ||
        p->dst_port != client.local_port ||
        IsInvalidUdpTcpChkSum(p->src_addr, p->dst_addr, IP_PROTO_UDP, udp, p->payload_len) != 0) {
        StatIncRecvErrPacks(p);
        return Go(Next::Consumed);
    }
    // Negative is a refusal, 0 leaves an inner packet in the record, anything else was a control
    // message already dealt with.
    const int32_t r = GuardTreatRecvPack(p);
    if (r < 0) {
        StatIncRecvErrPacks(p);
        return Go(Next::Consumed);
    }
    // The gateway's MAC is learned only from a message that was accepted, control messages
    // included.
    if (p->frame && p->link_len >= ETH_TYPE) {
        kmemcpy(client.gw_mac, p->frame + ETH_SRC, ETH_ADDR_LEN);
    }
    if (r != 0) {
        return Go(Next::Consumed);
    }
    // The inner packet.
    if (!ReadPorts(p)) {
        StatIncRecvErrPacks(p);
        return Go(Next::Consumed);
    }
    if (MakeProxyFromNetw(p) != 0) {
        return Go(Next::Consumed);
    }
    // Renewed after the proxy translation, so the checks that follow see a header with a valid
    // checksum.
    SetIPv4HeaderChecksum(p->ip_header, p->header_len);
    if (DNS_CheckPacket(1, p) != 0) {
        return Go(Next::Consumed);
    }
    FirewallSession* session = nullptr;
    // The length of the inner packet behind its link header, not of the frame that was received.
    const uint32_t inner_frame = p->link_len + p->header_len + p->payload_len;
    (void)frame_len;
    if (FIREWALL_CheckPacket(1, p->adapter, p->frame, p->ip_header, inner_frame, 0, &session) !=
        0) {
        StatIncProhibitRecvSend(PORT_SIDE_NETWORK);
        return Go(Next::Consumed);
    }
    if (ChangeMSS(p, session)) {
        SetIPv4HeaderChecksum(p->ip_header, p->header_len);
    }
    StatIncRecvPacks(p);
    // The network side counts the outer datagram, the host side the inner packet: with 20-byte
    // headers, a 1000-byte payload comes in as 20 + 8 + 26 + 1000 = 1054 bytes and goes out as
    // 1020.
    p->counted[IP_COUNT_BYTESIN1] = outer;
    p->counted[IP_COUNT_BYTESOUT0] = p->header_len + p->payload_len;
    // The packet was deciphered, so with wipe set the pieces of a failed attempt are overwritten
    // before they are freed.
    return Sent(SendOn(p, 1));
}

// While connected, sorts by the sender's address entry: only the gateway's non-ICMP datagrams can
// be opened, and ICMP is judged on its own. During the handshake the gateway's packets also teach
// the adapter and MAC. In other states the local filter decides.
Decision Inbound(IPPacket* p, uint32_t frame_len) {
    if (Connected() && IPCheckNonGuardPacket(p) == 0) {
        return Go(Next::Pass);
    }
    // Comes before the address lookup, which must work on the packet as this call leaves it.
    ChangeProxyPacketACC(p, PORT_SIDE_NETWORK);
    p->addr_index = FindClient(p->src_addr, 0, 0);
    const int32_t kind = KindOf(p->addr_index);

    if (Connected() && p->protocol != IP_PROTO_ICMP) {
        // An address without an entry is dropped under DYNCFG_OPEN_MODE, with no error counted
        // here; otherwise the local filter decides.
        if (p->addr_index < 0) {
            return client.dyncfg[DYNCFG_MODE_FLAGS] & DYNCFG_OPEN_MODE ? Go(Next::Consumed)
                                                                          : Go(Next::Filter);
        }
        if (kind != ADDR_KIND_GATEWAY) {
            const bool listed = kind == ADDR_KIND_ADMITTED || kind == ADDR_KIND_LEARNED;
            // Dropped in any case, as such addresses are reached through the tunnel and not beside
            // it. The filter's answer only settles the count: no error is added here when it
            // blocks a packet of a listed address.
            if (!(listed && IPCheckFilter(p) != 0)) {
                StatIncRecvErrPacks(p);
            }
            return Go(Next::Consumed);
        }
        return FromGateway(p, frame_len);
    }
    if (Connected()) {
        switch (ICMPTreatErrorPack(p)) {
            case ICMP_FIREWALL:
                return Go(Next::Firewall);
            case ICMP_TAKEN:
                return Go(Next::Consumed);
            case ICMP_NOT_TUNNEL:
                return Go(Next::Filter);
            // ICMP_MALFORMED ends here and is counted as prohibited.
            default:
                StatIncProhibitRecvSend(PORT_SIDE_NETWORK);
                return Go(Next::Consumed);
        }
    }
    if (Handshaking() && kind == ADDR_KIND_GATEWAY) {
        StoreVPNAdapterInfo(p->adapter, p->src_addr, p->dst_addr, p->frame, 0);
        const uint8_t* src_mac = p->frame + ETH_SRC;
        if (!AllZero(src_mac)) {
            kmemcpy(client.gw_mac, src_mac, ETH_ADDR_LEN);
            // A different type of service is set to the core's own. As the header has changed, the
            // packet is sent by the core instead of passed, with its byte counts filled in first
            // for SendOn.
            if (p->ip_header[IPV4_TOS] != FLT_IPH_TOS) {
                p->ip_header[IPV4_TOS] = FLT_IPH_TOS;
                SetIPv4HeaderChecksum(p->ip_header, p->header_len);
                CountThrough(p);
                return Sent(SendOn(p, 1));
            }
        }
        return Go(Next::Firewall);
    }
    return Go(Next::Filter);
}

// DNS inspection comes first, in every tunnel state. While connected, a packet to a known address
// is checked by the firewall and sent into the tunnel; during the handshake only the client's own
// opening packets to the gateway are singled out.
Decision Outbound(IPPacket* p) {
    if (DNS_CheckPacket(0, p) != 0) {
        return Go(Next::Consumed);
    }
    if (Connected() && IPCheckNonGuardPacket(p) == 0) {
        return Go(Next::Pass);
    }
    p->addr_index = FindClient(p->dst_addr, 0, 1);
    if (p->addr_index < 0) {
        return Go(Next::Filter);
    }
    if (Connected()) {
        FilterPort* port = p->port;
        // A redirect held by ICMPTreatErrorPack waits for a host packet, since the ICMP error has
        // to quote one. It is cleared whether or not the error could be sent, and the packet
        // itself still goes on into the tunnel.
        if (port->redirect_router != 0) {
            ICMPOutput(p, 0, ICMP_REDIRECT, port->redirect_code);
            port->redirect_router = 0;
        }
        FirewallSession* session = nullptr;
        if (FIREWALL_CheckPacket(1, p->adapter, p->frame, p->ip_header,
                                 p->link_len + p->header_len + p->payload_len, 1, &session) != 0) {
            StatIncProhibitRecvSend(PORT_SIDE_HOST);
            return Go(Next::Consumed);
        }
        ChangeMSS(p, session);
        // Nonzero means the segment was cut and is the verdict for the whole of it; 0 leaves the
        // packet to be sent in one piece.
        const uint32_t cut = IPCutTcpSegment(p, session);
        if (cut != 0) {
            return Sent(cut);
        }
        const int32_t r = IPTunnelSend(p);
        // Either way the host's original frame does not go on: a failure is reported as not
        // queued, never as a pass.
        return Sent(r == IP_TUNNEL_NOT_QUEUED ? IP_NOT_QUEUED : IP_CONSUMED);
    }
    if (Handshaking() && KindOf(p->addr_index) == ADDR_KIND_GATEWAY &&
        ClientIsSendInitVPNPack(p)) {
        StoreVPNAdapterInfo(p->adapter, p->src_addr, p->dst_addr, p->frame, 1);
        // An Ethernet frame starts with its destination, here the MAC through which the gateway is
        // reached.
        if (!AllZero(p->frame)) {
            kmemcpy(client.gw_mac, p->frame, ETH_ADDR_LEN);
        }
        return Go(Next::Firewall);
    }
    return Go(Next::Filter);
}

// Fills the record of the packet at ip, which arrived on port of adapter;
// IP_PASS to go on, else the verdict.
uint32_t Parse(IPPacket* p, FilterAdapter* adapter, FilterPort* port, uint8_t* frame,
               uint32_t link_len, uint8_t* ip, uint32_t length) {
    // Fixed layout: one check for the header, then its own length against the bytes.
    if (length < IPV4_HEADER) {
        return IP_CONSUMED;
    }
    if (IPv4Version(ip) != IPV4_VERSION) {
        // The record is still unfilled here, so the caller has to test the version itself before
        // it uses the record.
        return IP_PASS;
    }
    const uint32_t hl = IPv4HeaderLen(ip);
    if (hl < IPV4_HEADER || hl > length) {
        return IP_CONSUMED;
    }
    const bool host = port->side == PORT_SIDE_HOST;
    // Only headers from the network are verified; a host may leave this checksum for its adapter
    // to fill in.
    if (!host && CalcChecksum(ip, hl) != 0) {
        return IP_CONSUMED;
    }
    uint32_t total = IPv4TotalLen(ip);
    // A host that leaves segmenting to the adapter may send a total length of 0. The bytes present
    // then count, and are written into the header for the code that reads it later.
    if (host && total == 0) {
        total = length;
        StoreBE16(ip + IPV4_TOTAL_LEN, static_cast<uint16_t>(total));
    }

    kmemset(p, 0, sizeof(*p));
    p->src_addr = IPv4Src(ip);
    p->dst_addr = IPv4Dst(ip);
    p->addr_index = -1;
    p->link_len = link_len;
    p->frame = frame;
    p->port = port;
    p->port_peer = port->other;
    p->adapter = adapter;
    p->ip_header = ip;
    p->header_len = static_cast<uint8_t>(hl);
    p->protocol = IPv4Protocol(ip);
    // Link padding is left out: a total of 40 in 46 bytes with a 20-byte header gives a payload of
    // 20. A total shorter than the header falls back on the bytes present, so the subtraction
    // cannot wrap.
    p->payload_len = total >= hl ? total - hl : length - hl;
    const uint16_t frag = LoadBE16(ip + IPV4_FRAGMENT);
    // For example, 0x4000, don't fragment alone, becomes 2.
    p->ip_flags = static_cast<uint8_t>(frag >> IPV4_FLAGS_SHIFT);  // bit 0 MF, 1 DF, 2 reserved
    p->ip_id = LoadLE16(ip + IPV4_ID);

    // A packet that claims more than its frame holds is never let through:
    // its bytes beyond the frame are not there to be protected or checked.
    if (total > length) {
        StatIncRecvErrPacks(p);
        return IP_CONSUMED;
    }
    // Fragments skip this, as their ports can only be read after reassembly.
    if ((frag & IPV4_FRAG_OFFSET) == 0 && !(frag & IPV4_FRAG_MF) && !ReadPorts(p)) {
        return IP_CONSUMED;
    }
    return IP_PASS;
}

}  // namespace

extern "C" {

// Learns the client's own address and MAC: the source of a packet going out, the destination of
// one coming in. Each is judged separately, so a usable address is kept even when the MAC is not,
// but the adapter becomes current only along with a usable MAC.
void StoreVPNAdapterInfo(FilterAdapter* adapter, uint32_t src_addr, uint32_t dst_addr,
                         const uint8_t* frame, int32_t outbound) {
    const uint32_t address = outbound ? src_addr : dst_addr;
    // Refuses 0, broadcast and everything from the first multicast address up, none of which can
    // be the adapter's own address.
    if (address != 0 && address != ADDR_BROADCAST && address < IPV4_MULTICAST_FIRST) {
        client.adapter_ip = address;
    }
    if (!frame) {
        return;
    }
    const uint8_t* mac = frame + (outbound ? ETH_SRC : ETH_DST);
    if (!AllZero(mac) && !AllOnes(mac)) {
        kmemcpy(client.adapter_mac, mac, ETH_ADDR_LEN);
        client.cur_adapter = adapter;
    }
}

// Parses the packet, reassembles it if needed and lets its side decide; the firewall or filter
// step then turns an open decision into pass or consumed.
uint32_t IPPacketReceived(FilterAdapter* adapter, FilterPort* port, uint8_t* frame,
                          uint32_t link_len, uint8_t* ip_header, uint32_t length) {
    if (!frame || !ip_header || !port || !adapter) {
        return IP_CONSUMED;
    }
    IPPacket packet;
    IPPacket* p = &packet;
    const uint32_t parsed = Parse(p, adapter, port, frame, link_len, ip_header, length);
    // Parse also answers IP_PASS for other IP versions, with the record unfilled, so those must
    // leave before it is used.
    if (parsed != IP_PASS || IPv4Version(ip_header) != IPV4_VERSION) {
        return parsed;
    }
    bool reassembled = false;
    const uint16_t frag = LoadBE16(ip_header + IPV4_FRAGMENT);
    // Read from the header because ip_flags lacks the offset: the last fragment has no
    // more-fragments bit and shows itself only by its offset.
    if ((frag & IPV4_FRAG_OFFSET) != 0 || (frag & IPV4_FRAG_MF) != 0) {
        if (IPReassemble(p) != IP_PASS) {
            return IP_CONSUMED;
        }
        // From here on the record points into defragpack, while the received frame holds just the
        // piece that completed the packet.
        reassembled = true;
        if (!ReadPorts(p)) {
            return IP_CONSUMED;
        }
    } else if (p->ip_flags & IP_FLAG_DONT_FRAGMENT) {
        // A packet that must not be fragmented gets its own length as limit, say 1400 for 1400
        // bytes; a reassembled one gets none here.
        p->size_limit = p->header_len + p->payload_len;
    }

    Decision d;
    // Packets to the proxy skip both side decisions and the filter; until the tunnel is connected
    // they also serve to learn the adapter.
    if (ProxyCheckIsPacketToProxy(p)) {
        if (!Connected()) {
            StoreVPNAdapterInfo(p->adapter, p->src_addr, p->dst_addr, p->frame,
                                HostSide(p) ? 1 : 0);
        }
        d = Go(Next::Pass);
    } else {
        d = HostSide(p) ? Outbound(p) : Inbound(p, link_len + length);
    }
    if (d.next == Next::Firewall) {
        if (FIREWALL_CheckPacket(0, p->adapter, p->frame, p->ip_header,
                                 p->link_len + p->header_len + p->payload_len,
                                 HostSide(p) ? 1 : 0, nullptr) != 0) {
            StatIncProhibitRecvSend(p->port->side);
            return IP_CONSUMED;
        }
        d = Go(Next::Pass);
    }
    if (d.next == Next::Filter) {
        d = Go(IPCheckFilter(p) != 0 ? Next::Consumed : Next::Pass);
    }
    // Tested before next, because Sent also sets Consumed and a verdict of IP_NOT_QUEUED would
    // otherwise be lost.
    if (d.sent) {
        return d.verdict;
    }
    if (d.next == Next::Consumed) {
        return IP_CONSUMED;
    }
    if (!reassembled) {
        return IP_PASS;
    }
    // Letting the received frame pass would deliver only its last-arrived piece, as the others
    // were held back, so the whole packet is queued by the core, in fragments again if it does not
    // fit.
    CountThrough(p);
    return SendOn(p, 0);
}

}  // extern "C"
