#include "packet_record.h"

#include <algorithm>
#include <cstring>

#include "cli_filt.h"
#include "wire_bytes.h"

namespace ktest {

namespace {

using zorv_test::Be16;
using zorv_test::Be32;
using zorv_test::PutBe16;

}  // namespace

Bytes Ipv4Packet(uint8_t protocol, uint32_t src, uint32_t dst, const Bytes& transport) {
    Bytes p(20 + transport.size(), 0);
    p[0] = 0x45;
    PutBe16(p, 2, static_cast<uint16_t>(20 + transport.size()));
    p[8] = 64;
    p[9] = protocol;
    PutBe16(p, 12, static_cast<uint16_t>(src >> 16));
    PutBe16(p, 14, static_cast<uint16_t>(src));
    PutBe16(p, 16, static_cast<uint16_t>(dst >> 16));
    PutBe16(p, 18, static_cast<uint16_t>(dst));
    std::copy(transport.begin(), transport.end(), p.begin() + 20);
    return p;
}

Bytes TcpHeader(uint16_t sport, uint16_t dport, uint8_t flags) {
    Bytes t(20, 0);
    PutBe16(t, 0, sport);
    PutBe16(t, 2, dport);
    t[12] = 0x50;
    t[13] = flags;
    return t;
}

Bytes UdpHeader(uint16_t sport, uint16_t dport) {
    Bytes u(8, 0);
    PutBe16(u, 0, sport);
    PutBe16(u, 2, dport);
    PutBe16(u, 4, 8);
    return u;
}

Bytes IcmpHeader(uint8_t type) {
    Bytes i(8, 0);
    i[0] = type;
    return i;
}

IPPacket PacketRecord(Bytes& frame, FilterPort* port, FilterAdapter* adapter, int32_t addr_index) {
    IPPacket p;
    std::memset(&p, 0, sizeof(p));
    const size_t ip = 14;
    p.link_len = 14;
    p.frame = frame.data();
    p.ip_header = frame.data() + ip;
    p.header_len = static_cast<uint8_t>((frame[ip] & 0x0F) * 4);
    p.protocol = frame[ip + 9];
    p.src_addr = Be32(frame, ip + 12);
    p.dst_addr = Be32(frame, ip + 16);
    p.payload_len = Be16(frame, ip + 2) - p.header_len;
    p.addr_index = addr_index;
    p.port = port;
    p.port_peer = port ? port->other : nullptr;
    p.adapter = adapter;
    p.ip_id = static_cast<uint16_t>(frame[ip + 4] | frame[ip + 5] << 8);
    const size_t t = ip + p.header_len;
    if ((p.protocol == 6 || p.protocol == 17) && frame.size() >= t + 4) {
        p.src_port = Be16(frame, t);
        p.dst_port = Be16(frame, t + 2);
    }
    return p;
}

}  // namespace ktest
