// FTP address translation and its connection table. The commands and
// replies are text, scanned character by character with each step checked
// against the payload's length; no binary field is read.
//
// Records live in sessionsbuffer and sit on exactly one of the free list
// or a bucket chain; a record in a bucket may also be on the closing list,
// which runs in the order records were marked (or reused).
#include "cli_tcpn.h"

#include "Device.h"
#include "cli_client.h"
#include "cli_ip.h"
#include "cli_wire.h"

namespace {

enum : uint32_t {
    FTP_CONTROL_PORT = 21,
    PORT_MIN_PAYLOAD = 18,
    PASV_MIN_PAYLOAD = 17,
    IP_MAX_TOTAL = 65535,
};

struct Key {
    uint32_t addr_a;
    uint32_t addr_b;
    uint16_t port_a;
    uint16_t port_b;
};

uint32_t Bucket(const Key& k) {
    const uint32_t x = k.addr_a ^ k.addr_b;
    const uint32_t h = x ^ k.port_a ^ k.port_b ^ (x >> 16);
    return (h ^ (h >> 8)) & 0xFF;
}

bool InClosingList(const TcpNatSession* s) {
    return s->close_prev || tm_first == s;
}

void CloseUnlink(TcpNatSession* s) {
    if (!InClosingList(s)) {
        return;
    }
    if (s->close_prev) {
        s->close_prev->close_next = s->close_next;
    } else {
        tm_first = s->close_next;
    }
    if (s->close_next) {
        s->close_next->close_prev = s->close_prev;
    } else {
        tm_last = s->close_prev;
    }
    s->close_prev = nullptr;
    s->close_next = nullptr;
}

void CloseAppend(TcpNatSession* s) {
    CloseUnlink(s);
    s->close_prev = tm_last;
    s->close_next = nullptr;
    if (tm_last) {
        tm_last->close_next = s;
    } else {
        tm_first = s;
    }
    tm_last = s;
}

void HashUnlink(TcpNatSession* s) {
    if (s->hash_prev) {
        s->hash_prev->hash_next = s->hash_next;
    } else {
        const uint32_t b = Bucket({s->addr_a, s->addr_b, s->port_a, s->port_b});
        if (fh_harray[b] == s) {
            fh_harray[b] = s->hash_next;
        }
    }
    if (s->hash_next) {
        s->hash_next->hash_prev = s->hash_prev;
    }
    s->hash_prev = nullptr;
    s->hash_next = nullptr;
}

TcpNatSession* Find(const Key& k) {
    for (TcpNatSession* s = fh_harray[Bucket(k)]; s; s = s->hash_next) {
        if (s->addr_a == k.addr_a && s->addr_b == k.addr_b && s->port_a == k.port_a &&
            s->port_b == k.port_b) {
            return s;
        }
    }
    return nullptr;
}

// Out of every list and onto the free list.
void Free(TcpNatSession* s) {
    CloseUnlink(s);
    TCPNAT_RemoveTCPSession(s);
}

// A cleared record for the key at the head of its bucket. The free list
// gives it; when empty, the oldest closing record is freed first; when no
// record is closing either, the first record of the table is taken over.
TcpNatSession* Make(const Key& k) {
    if (!fh_firstfree) {
        if (tm_first) {
            Free(tm_first);
        } else {
            HashUnlink(&sessionsbuffer[0]);
            sessionsbuffer[0].hash_next = fh_firstfree;
            fh_firstfree = &sessionsbuffer[0];
        }
    }
    TcpNatSession* s = fh_firstfree;
    fh_firstfree = s->hash_next;
    kmemset(s, 0, sizeof(*s));
    s->addr_a = k.addr_a;
    s->addr_b = k.addr_b;
    s->port_a = k.port_a;
    s->port_b = k.port_b;
    s->close_tick = static_cast<uint32_t>(CurTick());
    TcpNatSession*& head = fh_harray[Bucket(k)];
    s->hash_next = head;
    if (head) {
        head->hash_prev = s;
    }
    head = s;
    return s;
}

// The FTP address text of a payload: where the old span begins, where the
// first digit of p1 sits (the span's end) and the four address numbers.
struct AddressText {
    uint32_t span_start;
    uint32_t span_end;
    uint32_t numbers[4];
};

// Six numbers of at most 255, comma separated, the sixth followed by
// `terminator`, from `at` within the payload.
bool ParseAddress(const uint8_t* data, uint32_t len, uint32_t at, uint8_t terminator,
                  AddressText* out) {
    for (uint32_t n = 0; n < 6; ++n) {
        const uint32_t first = at;
        uint32_t value = 0;
        while (at < len && data[at] >= '0' && data[at] <= '9') {
            value = value * 10 + (data[at] - '0');
            if (value > 255) {
                return false;
            }
            ++at;
        }
        if (at == first || at >= len) {
            return false;
        }
        if (n < 4) {
            out->numbers[n] = value;
        } else if (n == 4) {
            out->span_end = first;
        }
        if (data[at] != (n < 5 ? ',' : terminator)) {
            return false;
        }
        ++at;
    }
    return true;
}

bool StartsWith(const uint8_t* data, const char* word) {
    for (uint32_t i = 0; word[i]; ++i) {
        if (data[i] != static_cast<uint8_t>(word[i])) {
            return false;
        }
    }
    return true;
}

bool FindAddressText(const uint8_t* data, uint32_t len, AddressText* out) {
    if (len >= PORT_MIN_PAYLOAD && StartsWith(data, "PORT ")) {
        uint32_t at = 5;
        while (at < len && data[at] == ' ') {
            ++at;
        }
        out->span_start = 5;
        return ParseAddress(data, len, at, '\r', out);
    }
    if (len >= PASV_MIN_PAYLOAD && StartsWith(data, "227 ")) {
        for (uint32_t at = 4; at < len; ++at) {
            if (data[at] == '(') {
                out->span_start = at + 1;
                return ParseAddress(data, len, at + 1, ')', out);
            }
        }
    }
    return false;
}

uint32_t Digits(uint32_t v) {
    return v >= 100 ? 3 : v >= 10 ? 2 : 1;
}

uint32_t Octet(uint32_t address, uint32_t i) {
    return (address >> (24 - 8 * i)) & 0xFF;
}

// Length of the address in decimal, each octet followed by a comma.
uint32_t AddressTextLen(uint32_t address) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        n += Digits(Octet(address, i)) + 1;
    }
    return n;
}

// Writes that text with `filler` leading zeros spread over the octets: up
// to two before a one-digit octet and one before a two-digit octet, in
// order; zeros still left over go in front of the first octet (the numbers
// and the length stay what they must be).
void WriteAddressText(uint32_t address, uint32_t filler, uint8_t* out) {
    uint32_t room = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        room += 3 - Digits(Octet(address, i));
    }
    uint32_t extra = filler > room ? filler - room : 0;
    filler -= extra;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = Octet(address, i);
        const uint32_t n = Digits(v);
        const uint32_t zeros = 3 - n < filler ? 3 - n : filler;
        filler -= zeros;
        for (uint32_t z = 0; z < zeros + extra; ++z) {
            *out++ = '0';
        }
        extra = 0;
        if (n == 3) {
            *out++ = static_cast<uint8_t>('0' + v / 100);
        }
        if (n >= 2) {
            *out++ = static_cast<uint8_t>('0' + v / 10 % 10);
        }
        *out++ = static_cast<uint8_t>('0' + v % 10);
        *out++ = ',';
    }
}

// Sequence numbers count modulo 2^32: the correction is added (sign 1) or
// taken off (sign -1) in that arithmetic.
void Correct(uint8_t* tcp, uint32_t at, const TcpNatSession* s, int32_t sign) {
    const uint32_t d = static_cast<uint32_t>(s->delta);
    StoreBE32(tcp + at, LoadBE32(tcp + at) + (sign > 0 ? d : 0u - d));
}

// Rewrites the FTP address text of a segment going into the tunnel, after
// its sequence correction. `s` is the connection's record or null.
void Rewrite(IPPacket* p, const Key& k, TcpNatSession* s) {
    uint8_t* tcp = p->ip_header + p->header_len;
    const uint32_t thl = TcpHeaderLen(tcp);
    if (thl < TCP_HEADER || thl > p->payload_len) {
        return;
    }
    uint8_t* data = tcp + thl;
    const uint32_t len = p->payload_len - thl;
    AddressText t;
    if (!FindAddressText(data, len, &t)) {
        return;
    }
    const uint32_t tunnel = ClientTunnelAddress();
    const uint32_t seen =
        t.numbers[0] << 24 | t.numbers[1] << 16 | t.numbers[2] << 8 | t.numbers[3];
    if (seen == tunnel) {
        return;
    }
    const uint32_t span = t.span_end - t.span_start;
    const uint32_t plain = AddressTextLen(tunnel);
    if (span >= plain) {
        // Same length, no record: the difference becomes leading zeros.
        WriteAddressText(tunnel, span - plain, data + t.span_start);
        return;
    }
    const uint32_t grow = plain - span;
    const uint32_t total = p->header_len + p->payload_len;
    if (total + grow > IP_MAX_TOTAL) {
        return;
    }
    if (!s) {
        s = Make(k);
    } else if (s->closing) {
        // A connection still sending after a FIN keeps its correction.
        s->closing = 0;
        s->close_tick = static_cast<uint32_t>(CurTick());
    }
    s->delta = static_cast<int32_t>(static_cast<uint32_t>(s->delta) + grow);
    kmemmove(data + t.span_end + grow, data + t.span_end, len - t.span_end);
    WriteAddressText(tunnel, 0, data + t.span_start);
    p->payload_len += grow;
    StoreBE16(p->ip_header + IPV4_TOTAL_LEN, static_cast<uint16_t>(total + grow));
    if (p->size_limit == total) {
        p->size_limit = total + grow;
    }
}

}  // namespace

extern "C" {

uint32_t proxifynotstdftpport;
TcpNatSession sessionsbuffer[TCPNAT_SESSIONS];
TcpNatSession* fh_harray[TCPNAT_BUCKETS];
TcpNatSession* fh_firstfree;
TcpNatSession* tm_first;
TcpNatSession* tm_last;

void TCPNAT_Initialize(void) {
    kmemset(sessionsbuffer, 0, sizeof(sessionsbuffer));
    kmemset(fh_harray, 0, sizeof(fh_harray));
    for (uint32_t i = 0; i + 1 < TCPNAT_SESSIONS; ++i) {
        sessionsbuffer[i].hash_next = &sessionsbuffer[i + 1];
    }
    fh_firstfree = &sessionsbuffer[0];
    tm_first = nullptr;
    tm_last = nullptr;
}

void TCPNAT_FreeActiveSessions(void) {
    TCPNAT_Initialize();
}

void TCPNAT_CheckForClosedSessionsByTimeout(void) {
    const uint32_t now = static_cast<uint32_t>(CurTick());
    while (tm_first && static_cast<int32_t>(tm_first->close_tick - now) <= 0) {
        TcpNatSession* s = tm_first;
        CloseUnlink(s);
        if (s->closing) {
            TCPNAT_RemoveTCPSession(s);
        }
    }
}

void TCPNAT_RemoveTCPSession(TcpNatSession* session) {
    if (!session) {
        return;
    }
    HashUnlink(session);
    session->hash_next = fh_firstfree;
    fh_firstfree = session;
}

void TCPNAT_ProxifyTCP(IPPacket* p, int32_t direction) {
    if (!p || !p->ip_header || p->protocol != IP_PROTO_TCP ||
        p->payload_len < TCP_HEADER || (direction != 0 && direction != 1)) {
        return;
    }
    if (!proxifynotstdftpport && p->src_port != FTP_CONTROL_PORT &&
        p->dst_port != FTP_CONTROL_PORT) {
        return;
    }
    Key k;
    if (direction == 0) {
        k = {p->src_addr, p->dst_addr, p->src_port, p->dst_port};
    } else {
        // A terminal's connection was keyed with the adapter's address its
        // packets left with; its answers, already readdressed to the
        // terminal (and its adapter), are looked up under the same key.
        const bool terminal = p->adapter && client.cur_adapter && p->adapter != client.cur_adapter;
        k = {terminal ? client.adapter_ip : p->dst_addr, p->src_addr, p->dst_port, p->src_port};
    }
    uint8_t* tcp = p->ip_header + p->header_len;
    const uint8_t flags = tcp[TCP_FLAGS];
    TcpNatSession* s = Find(k);
    if (flags & (TCP_FIN | TCP_RST)) {
        if (s) {
            s->closing = 1;
            s->close_tick = static_cast<uint32_t>(CurTick()) + TCPNAT_CLOSE_TICKS;
            CloseAppend(s);
            // The closing segment is corrected like every other: a FIN or
            // RST out of step is ignored by the peer and the close stalls.
            Correct(tcp, direction == 0 ? TCP_SEQ : TCP_ACK_SEQ, s, direction == 0 ? 1 : -1);
        }
        return;
    }
    if (s) {
        if ((s->closing && !(flags & TCP_ACK)) || (flags & TCP_SYN)) {
            Free(s);
            return;
        }
        if (direction == 1) {
            Correct(tcp, TCP_ACK_SEQ, s, -1);
            return;
        }
        Correct(tcp, TCP_SEQ, s, 1);
    } else if ((flags & TCP_SYN) || direction == 1) {
        return;
    }
    Rewrite(p, k, s);
}

}  // extern "C"
