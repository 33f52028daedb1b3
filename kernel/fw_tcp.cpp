// TCP connection tracking of the firewall: sessions opened by SYN or FIN,
// their state and timeouts, and the reset frames that end them.
#include "cli_ip.h"
#include "cli_span.h"
#include "cli_udp.h"
#include "cli_wire.h"
#include "fw_session.h"
#include "fw_ip.h"

namespace {

// Matches a TCP packet to its firewall session, moves the session through opening and closing, and
// builds the resets that end it. FW_TCP_CheckPacket validates the headers, then either updates a
// found session through Sample and Track or opens a new one for a SYN or FIN. The sequence
// numbers, IP identifications and timestamps gathered there are what FW_TCP_BuildReset later needs
// to make a frame that fits the connection. Both work on the session's protocol area, reached as
// network-order bytes through proto_area and as fields through s->tcp, so the offsets here must
// agree with FwTcpArea.
enum : uint32_t {
    // Byte offsets of the protocol area's fields kept in network order.
    AREA_LOCAL_PORT = 0,
    AREA_REMOTE_PORT = 2,
    AREA_LOCAL_SEQ = 4,
    AREA_REMOTE_SEQ = 8,
    AREA_LOCAL_ID = 12,
    AREA_REMOTE_ID = 14,
    AREA_FIN_STATE = 24,
    AREA_SYN_COUNT = 25,
    AREA_LOCAL_TSVAL = 32,
    AREA_REMOTE_TSVAL = 36,
    TS_STEP = 1000,
};

enum : uint8_t {
    OPT_TIMESTAMPS = 8,
    OPT_TIMESTAMPS_LEN = 10,  // kind, length, TSval, TSecr
    OPT_TSVAL = 2,            // within the option
    OPT_TSECR = 6,
    ESTABLISHED = 3,
    FIN_SEEN = 3,
    RESET_FLAGS = TCP_RST | TCP_ACK,
    HEADER_WORD = 4,
};

constexpr uint32_t RESET_TCP_HEADER_TS = TCP_HEADER + 2 + OPT_TIMESTAMPS_LEN;  // two pads first

uint64_t Timeout(const uint64_t* t) {
    // The atomic load reads the 64-bit timeout whole even if it is being changed; relaxed order is
    // enough because no other data depends on it.
    return __atomic_load_n(t, __ATOMIC_RELAXED);
}

void Timer(FirewallSession* s, const uint64_t* t) {
    FIREWALL_AddForCloseByTimeout(s, Timeout(t), 1);
}

// Serial-number order: a after b.
bool After(uint32_t a, uint32_t b) {
    // The unsigned difference wraps, so order survives the 32-bit rollover: 5 is after 0xFFFFFFFE
    // because the difference is 7. Equal values give false.
    return static_cast<int32_t>(a - b) > 0;
}

// Samples throughput only between the finished handshake and the first FIN. It runs before Track,
// so it sees the state left by the previous packet.
void Sample(uint8_t kind, FirewallSession* s, uint32_t total, int32_t direction) {
    FwTcpArea& a = s->tcp;
    if (a.fin_state != 0 || a.syn_count != ESTABLISHED) {
        a.sample_time = 0;
        return;
    }
    FW_SampleThroughput(kind, &a.sample_time, total, direction);
}

// The state table for a known session; the check accepts in every case.
void Track(FirewallSession* s, const uint8_t* tcp, uint32_t thl, int32_t direction) {
    FwTcpArea& a = s->tcp;
    const uint8_t flags = tcp[TCP_FLAGS];
    const bool ack = (flags & TCP_ACK) != 0;
    if (flags & TCP_SYN) {
        // A SYN after a FIN means the same ports are used again, so both counters restart and this
        // SYN counts as the first.
        if (a.fin_state != 0) {
            a.fin_state = 0;
            a.syn_count = 0;
        }
        Timer(s, &f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT);
        ++a.syn_count;
        // Holding the counter at ESTABLISHED keeps repeated SYNs from wrapping the byte and making
        // an open session look new.
        if (a.syn_count > ESTABLISHED) {
            a.syn_count = ESTABLISHED;
            findTimestamps(tcp, thl, s->proto_area, direction);
            return;
        }
        const int32_t ts = findTimestamps(tcp, thl, s->proto_area, direction);
        if (!(ack && a.syn_count == 2)) {
            return;
        }
        // The SYN-ACK answering the first SYN settles whether resets carry timestamps. It then
        // runs on to the acknowledgment part below, where the count goes from 2 to ESTABLISHED in
        // the same call.
        a.timestamps = static_cast<uint32_t>(ts);
    }
    // A FIN that also acknowledges takes two steps in one call: the first goes 0, 1, 2 and the one
    // from the other end 2, 3, 4. A further FIN would give 5, which restarts at 1.
    if (flags & TCP_FIN) {
        if (++a.fin_state > 4) {
            a.fin_state = 1;
        }
        Timer(s, &f_FW_TCP_SESSION_CLOSEAFTERFIN_TIMEOUT);
        if (!ack) {
            return;
        }
        if (flags & TCP_RST) {
            Timer(s, &f_FW_TCP_SESSION_CLOSEAFTERRST_TIMEOUT);
            return;
        }
    } else if (flags & TCP_RST) {
        Timer(s, &f_FW_TCP_SESSION_CLOSEAFTERRST_TIMEOUT);
        return;
    } else if (!ack) {
        Timer(s, &f_FW_TCP_SESSION_IDLE_TIMEOUT);
        return;
    }
    // An acknowledgment.
    if (a.syn_count == 2) {
        a.syn_count = ESTABLISHED;
        Timer(s, &f_FW_TCP_SESSION_IDLE_TIMEOUT);
        return;
    }
    if (a.fin_state == 3) {
        a.fin_state = 4;
        Timer(s, &f_FW_TCP_SESSION_CLOSEAFTERFIN_TIMEOUT);
        return;
    }
    if (a.fin_state == 1) {
        a.fin_state = 2;
    }
    Timer(s, &f_FW_TCP_SESSION_IDLE_TIMEOUT);
}

int32_t Send(FirewallSession* s, int32_t to_local) {
    // Sized for the longer frame, with timestamps; the length returned by FW_TCP_BuildReset says
    // how much of it is sent.
    uint8_t frame[FW_RESET_FRAME_TS];
    const uint32_t len = FW_TCP_BuildReset(s, to_local, frame);
    return to_local ? FIREWALL_SendBuffer(FW_KIND_LOCAL, s->adapter, frame, len, 0)
                    : FIREWALL_SendBuffer(s->kind, s->adapter, frame, len, 1);
}

}  // namespace

extern "C" {

// Returns 1 when a well-formed timestamps option is present, even if its TSval is not newer and so
// is not stored. A wrong option length counts as no timestamps.
int32_t findTimestamps(const uint8_t* tcp, uint32_t thl, uint8_t* area, int32_t direction) {
    if (!tcp || !area) {
        return 0;
    }
    uint32_t at = TCP_HEADER;
    uint32_t len = 0;
    for (uint8_t kind; (kind = IPNextOption(tcp, &at, thl, &len)) != 0;) {
        if (kind != OPT_TIMESTAMPS) {
            continue;
        }
        if (len != OPT_TIMESTAMPS_LEN) {
            return 0;
        }
        // The walk has already moved past the option, so at - len is its first byte. For an option
        // at offset 22, at is 32 and TSval is read from 32 - 10 + 2 = 24.
        const uint32_t tsval = LoadBE32(tcp + at - len + OPT_TSVAL);
        uint8_t* kept = area + (direction ? AREA_LOCAL_TSVAL : AREA_REMOTE_TSVAL);
        if (After(tsval, LoadBE32(kept))) {
            StoreBE32(kept, tsval);
        }
        return 1;
    }
    return 0;
}

int32_t FW_TCP_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame, uint8_t* ip,
                           uint32_t hl, uint32_t total, int32_t direction,
                           FirewallSession** session) {
    if (session) {
        *session = nullptr;
    }
    // Refusing total < hl keeps the subtraction below from wrapping. The caller must ensure that
    // ip really holds total bytes, as that is not checked here.
    if (!frame || !ip || hl == 0 || total < hl || IPv4Protocol(ip) != IP_PROTO_TCP) {
        return 1;
    }
    // The TCP header must lie whole within the packet.
    const uint8_t* tcp = ip + hl;
    const uint32_t segment = total - hl;
    if (segment < TCP_HEADER) {
        return 1;
    }
    // The header length comes from the packet itself. Its upper bound keeps the option walk inside
    // the segment and the payload length from going negative.
    const uint32_t thl = TcpHeaderLen(tcp);
    if (thl < TCP_HEADER || thl > segment) {
        return 1;
    }
    const uint8_t flags = tcp[TCP_FLAGS];
    const FwPacketKey k = FW_PacketKey(frame, ip, tcp, direction);
    const uint32_t seq = LoadBE32(tcp + TCP_SEQ);
    const uint32_t ackno = LoadBE32(tcp + TCP_ACK_SEQ);

    FirewallSession* s = FIREWALL_FindSession(k.src_mac, k.dst_mac, k.src_ip, k.dst_ip,
                                              IP_PROTO_TCP, k.ports, sizeof(k.ports), direction);
    if (s) {
        if (session) {
            *session = s;
        }
        Sample(kind, s, total, direction);
        // The sequence number this end will use next: seq 1000 with 100 payload bytes and a FIN
        // gives 1101, since SYN and FIN take up a number too.
        uint32_t next = seq + (segment - thl) + ((flags & (TCP_SYN | TCP_FIN)) ? 1 : 0);
        uint8_t* kept = s->proto_area + (direction ? AREA_LOCAL_SEQ : AREA_REMOTE_SEQ);
        // Retransmitted or late segments must not move the kept number back. The IP identification
        // is taken along only when the number advances.
        if (After(next, LoadBE32(kept))) {
            StoreBE32(kept, next);
            kmemcpy(s->proto_area + (direction ? AREA_LOCAL_ID : AREA_REMOTE_ID), ip + IPV4_ID,
                    IPV4_ID_LEN);
        }
        if (s->tcp.timestamps == 1) {
            findTimestamps(tcp, thl, s->proto_area, direction);
        }
        Track(s, tcp, thl, direction);
        return 0;
    }
    if (!(flags & (TCP_SYN | TCP_FIN))) {
        return 1;
    }
    uint8_t area[FW_KEY_MAX] = {};
    kmemcpy(area, k.ports, sizeof(k.ports));
    // When ACK is set, the acknowledgment number is the next one awaited from the other end, so a
    // single packet can seed both sides.
    StoreBE32(area + AREA_LOCAL_SEQ, direction ? seq : ackno);
    StoreBE32(area + AREA_REMOTE_SEQ, direction ? ackno : seq);
    const bool fin = (flags & TCP_FIN) != 0;
    // A session opened by a FIN starts as if the handshake were done and both FINs seen, so the
    // next plain acknowledgment moves it to state 4.
    area[AREA_FIN_STATE] = fin ? FIN_SEEN : 0;
    area[AREA_SYN_COUNT] = fin ? ESTABLISHED : 1;
    s = FIREWALL_AddNewSession(kind, adapter, k.src_mac, k.dst_mac, k.src_ip, k.dst_ip,
                               IP_PROTO_TCP, area, sizeof(area),
                               [](FirewallSession* x) { FW_TCP_RejectSession(x); }, direction);
    if (!s) {
        return 1;
    }
    kmemcpy(s->proto_area + (direction ? AREA_LOCAL_ID : AREA_REMOTE_ID), ip + IPV4_ID,
            IPV4_ID_LEN);
    Timer(s, fin ? &f_FW_TCP_SESSION_CLOSEAFTERFIN_TIMEOUT : &f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT);
    if (session) {
        *session = s;
    }
    return 0;
}

// Writes up to FW_RESET_FRAME_TS bytes to f and returns the length used. It also changes the
// session, as the raised identification is stored back.
uint32_t FW_TCP_BuildReset(FirewallSession* s, int32_t to_local, uint8_t* f) {
    const bool ts = s->tcp.timestamps == 1;
    const uint32_t len = ts ? FW_RESET_FRAME_TS : FW_RESET_FRAME;
    uint8_t* area = s->proto_area;
    // "from" is the end the frame claims to come from.
    const uint8_t* to_mac = to_local ? s->local_mac : s->remote_mac;
    const uint8_t* from_mac = to_local ? s->remote_mac : s->local_mac;
    const uint32_t from_ip = to_local ? s->remote_ip : s->local_ip;
    const uint32_t to_ip = to_local ? s->local_ip : s->remote_ip;
    uint8_t* id = area + (to_local ? AREA_REMOTE_ID : AREA_LOCAL_ID);
    // Successive resets thus get different identifications; the cast wraps 65535 to 0.
    StoreBE16(id, static_cast<uint16_t>(LoadBE16(id) + 1));

    kmemset(f, 0, len);
    kmemcpy(f + ETH_DST, to_mac, ETH_ADDR_LEN);
    kmemcpy(f + ETH_SRC, from_mac, ETH_ADDR_LEN);
    StoreBE16(f + ETH_TYPE, ETHERTYPE_IPV4);
    uint8_t* ip = f + ETH_HEADER_LEN;
    ip[IPV4_VERSION_IHL] = IPV4_VERSION_IHL_PLAIN;
    ip[IPV4_TOS] = FLT_IPH_TOS;
    StoreBE16(ip + IPV4_TOTAL_LEN, static_cast<uint16_t>(len - ETH_HEADER_LEN));
    kmemcpy(ip + IPV4_ID, id, IPV4_ID_LEN);
    ip[IPV4_TTL] = FLT_IPH_DEFTTL;
    ip[IPV4_PROTOCOL] = IP_PROTO_TCP;
    // The session keeps its addresses in packet byte order.
    StoreLE32(ip + IPV4_SRC, from_ip);
    StoreLE32(ip + IPV4_DST, to_ip);
    // The checksum field is still zero from kmemset, as the calculation requires, and the other
    // header fields must be set before this.
    StoreBE16(ip + IPV4_CHECKSUM, static_cast<uint16_t>(CalcChecksum(ip, IPV4_HEADER)));
    uint8_t* tcp = ip + IPV4_HEADER;
    kmemcpy(tcp + TCP_SRC_PORT, area + (to_local ? AREA_REMOTE_PORT : AREA_LOCAL_PORT),
            TCP_PORT_LEN);
    kmemcpy(tcp + TCP_DST_PORT, area + (to_local ? AREA_LOCAL_PORT : AREA_REMOTE_PORT),
            TCP_PORT_LEN);
    // The reset continues the claimed sender's own numbering and acknowledges what the receiver
    // has sent, so that the receiver accepts it as part of the connection.
    kmemcpy(tcp + TCP_SEQ, area + (to_local ? AREA_REMOTE_SEQ : AREA_LOCAL_SEQ), TCP_SEQ_LEN);
    kmemcpy(tcp + TCP_ACK_SEQ, area + (to_local ? AREA_LOCAL_SEQ : AREA_REMOTE_SEQ), TCP_SEQ_LEN);
    const uint32_t thl = ts ? RESET_TCP_HEADER_TS : TCP_HEADER;
    // The upper four bits hold the header length in 32-bit words: 20 bytes give 0x50, 32 bytes
    // with timestamps give 0x80.
    tcp[TCP_DATA_OFFSET] = static_cast<uint8_t>((thl / HEADER_WORD) << 4);
    tcp[TCP_FLAGS] = RESET_FLAGS;
    if (ts) {
        const uint8_t* from_ts = area + (to_local ? AREA_REMOTE_TSVAL : AREA_LOCAL_TSVAL);
        const uint8_t* to_ts = area + (to_local ? AREA_LOCAL_TSVAL : AREA_REMOTE_TSVAL);
        WireWriter w(tcp + TCP_HEADER, RESET_TCP_HEADER_TS - TCP_HEADER);
        w.u8(OPT_NOP);
        w.u8(OPT_NOP);
        w.u8(OPT_TIMESTAMPS);
        w.u8(OPT_TIMESTAMPS_LEN);
        // Stepping past the last TSval kept for that end keeps the reset from looking older than
        // its earlier segments. The echoed value after it is already in network order and is
        // copied as it is.
        w.u32be(LoadBE32(from_ts) + TS_STEP);
        w.bytes(to_ts, OPT_TSECR - OPT_TSVAL);
    }
    // Comes last because the TCP checksum covers the ports, numbers, flags and options written
    // above.
    CalcUdpTcpChkSum(IPv4Src(ip), IPv4Dst(ip), IP_PROTO_TCP, tcp,
                     len - ETH_HEADER_LEN - IPV4_HEADER);
    return len;
}

// Resets the local end first, then the remote one. If the first send fails the second is not
// tried, so 0 means both were sent.
int32_t FW_TCP_RejectSession(FirewallSession* s) {
    if (!s || Send(s, 1) != 0) {
        return 1;
    }
    return Send(s, 0);
}

// Resets the local end only; nothing is sent towards the remote one. A null session gives 1.
int32_t FW_TCP_RejectVpnSessionOnDisconnect(FirewallSession* s) {
    return s ? Send(s, 1) : 1;
}

}  // extern "C"
