// FTP address translation and the SOCKS relay wrapping on outside input,
// with a connected tunnel (fixed data keys) whose address differs from the
// adapter's and the relay configured. Relay datagrams carry IP options and
// lengths that disagree (the header's total length against the header
// length and the bytes present), both in direct calls and as frames through
// the frame entry on an adapter of any link type. The translation table
// lives on from input to input; after each one every record must be on the
// free list or in its bucket, the closing list soundly linked, and every
// pool byte, packet buffer and lock back.
//
// Input: a run of operations, each led by a byte whose low three bits pick
//   0, 1  a TCP segment: flags, then selector (bit 0 direction, bit 1 a
//         terminal's answer, bits 2-3 the client address, bits 4-5 the
//         server port, bits 6-7 the client port), sequence and
//         acknowledgement (u16 each, scaled), data offset (high nibble,
//         with option bytes of 0x01), payload length and payload;
//   2     a relay datagram in direct calls: addresses and ports from four
//         candidates each (1 byte), side (1 byte), a SOCKS header kept or
//         not (1 byte), payload length and payload, then the shape (see
//         below);
//   3     the timer: ticks to move (1 byte, times 16), then the sweep;
//         with bit 3 of the lead byte also another tunnel address and the
//         every-port switch;
//   4, 5  a relay datagram (4) or a segment of bits 0-1 (5: its fields as
//         above) through the frame entry: link type from bits 3-5 of the
//         lead byte, side from bit 6; the datagram's fields as in 2;
//   6, 7  the same as 2 and 0.
// A shape is three bytes: option words (low nibble, up to 10; bit 4: the
// UDP checksum left out), the change to the header's total length (signed
// byte), and 0-63 trailing frame bytes (the next byte) that are not the
// packet's.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Device.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_prox.h"
#include "cli_tcpn.h"
#include "fuzz_support.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_vmem.h"
#include "kernel_frame_entry.h"
#include "kernel_glue.h"
#include "kernel_support.h"
#include "tcpnat_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAdapterIp = 0xC0A8010A, kServer = 0xAC100001, kGateway = 0xC0A80001,
                   kTerminal = 0xC0A8020B, kRelay = 0xC0A80105, kRelayMe = 0xC0A8010B;
constexpr uint16_t kLocalPort = 40000, kRelayPort = 1080, kRelayMyPort = 41000;
constexpr uint32_t kTunnels[4] = {0x0AC81E04, 0x0A010203, 0x64C864C8, 0x01020304};

FilterAdapter* host_adapter = nullptr;
FilterAdapter terminal_adapter;
FilterPort ports[2];
kframe::Entry* entry = nullptr;

// How a packet is made to disagree with itself.
struct Shape {
    uint32_t options = 0;   // bytes of IP options (no-operations)
    bool no_udp_sum = false;  // a UDP checksum of 0: the sender computed none
    int32_t total_delta = 0;  // added to the header's total length
    uint32_t trailing = 0;  // frame bytes after the packet
};

Shape ReadShape(zorv_fuzz::Input& in) {
    Shape s;
    const uint8_t lead = in.byte();
    s.options = (lead & 0x0F) % 11u * 4u;
    s.no_udp_sum = (lead & 0x10) != 0;
    s.total_delta = static_cast<int8_t>(in.byte());
    s.trailing = in.byte() & 63u;
    return s;
}

// The packet with the shape's options after its 20-byte header, its total
// length field changed, the header checksum made right, and trailing bytes
// (a SOCKS header naming the gateway, then filler) after it.
Bytes Shaped(const Bytes& ip, const Shape& s) {
    Bytes out(ip.begin(), ip.begin() + 20);
    out.insert(out.end(), s.options, 0x01);
    out.insert(out.end(), ip.begin() + 20, ip.end());
    out[0] = static_cast<uint8_t>(0x40 | (20 + s.options) / 4);
    if (s.no_udp_sum && out[9] == 17 && out.size() >= 28 + s.options) {
        StoreBE16(out.data() + 20 + s.options + 6, 0);
    }
    const int32_t total = static_cast<int32_t>(out.size()) + s.total_delta;
    StoreBE16(out.data() + 2, static_cast<uint16_t>(total < 0 ? 0 : total));
    StoreBE16(out.data() + 10, 0);
    StoreBE16(out.data() + 10, ktest::InternetChecksum(out.data(), 20 + s.options));
    const uint8_t socks[10] = {0, 0, 0, 1, 0xC0, 0xA8, 0, 1, 0, 87};
    for (uint32_t i = 0; i < s.trailing; ++i) {
        out.push_back(i < sizeof(socks) ? socks[i] : static_cast<uint8_t>(0xE0 + i));
    }
    return out;
}

// The record the IP path would make of the frame's packet: its header
// length, and as payload what the header's total length claims, cut to the
// bytes the frame holds.
IPPacket Record(Bytes& frame, FilterAdapter* adapter, int32_t side) {
    IPPacket p;
    std::memset(&p, 0, sizeof(p));
    uint8_t* ip = frame.data() + 14;
    const uint32_t held = static_cast<uint32_t>(frame.size() - 14);
    const uint32_t hl = (ip[0] & 0x0Fu) * 4u;
    const uint32_t total = LoadBE16(ip + 2);
    p.link_len = 14;
    p.frame = frame.data();
    p.ip_header = ip;
    p.header_len = static_cast<uint8_t>(hl);
    p.protocol = ip[9];
    p.src_addr = LoadBE32(ip + 12);
    p.dst_addr = LoadBE32(ip + 16);
    p.payload_len = (total >= hl && total <= held ? total : held) - hl;
    if (p.payload_len >= 4) {
        p.src_port = LoadBE16(ip + hl);
        p.dst_port = LoadBE16(ip + hl + 2);
    }
    p.adapter = adapter;
    p.port = &ports[side & 1];
    p.port_peer = p.port->other;
    p.addr_index = -1;
    return p;
}

// The frame with exactly the room behind it that its rewriting may use.
Bytes Framed(const Bytes& ip, size_t room) {
    Bytes frame = ktest::EthernetFrame({2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 0x0A}, 0x0800, ip);
    frame.resize(frame.size() + room);
    return frame;
}

// A segment's packet: its direction and whether a terminal answers.
struct SegmentPacket {
    Bytes ip;
    int32_t direction;
    bool terminal;
};

SegmentPacket MakeSegment(zorv_fuzz::Input& in) {
    const uint8_t flags = in.byte();
    const uint8_t sel = in.byte();
    const int32_t direction = sel & 1;
    const bool terminal = (sel & 2) != 0;
    static const uint32_t clients[4] = {kAdapterIp, kTerminal, kServer, 0};
    static const uint16_t server_ports[4] = {21, 21, 20, 2121};
    const uint32_t client_addr = clients[(sel >> 2) & 3];
    const uint16_t server_port = server_ports[(sel >> 4) & 3];
    const uint16_t client_port = static_cast<uint16_t>(50000 + (sel >> 6));
    ktest::TcpFields t;
    t.flags = flags;
    t.seq = static_cast<uint32_t>(in.u16()) * 40503u;
    t.ack = static_cast<uint32_t>(in.u16()) * 40503u;
    const uint8_t offset = in.byte();
    const size_t options = (offset >> 4) > 5 ? ((offset >> 4) - 5) * 4u : 0;
    t.options.assign(options, 0x01);
    const std::string_view payload = in.bytes(in.byte() + (offset & 0x0F) * 256u);
    if (direction == 0) {
        t.sport = client_port;
        t.dport = server_port;
    } else {
        t.sport = server_port;
        t.dport = client_port;
    }
    const uint32_t src = direction == 0 ? client_addr : kServer;
    const uint32_t dst = direction == 0 ? kServer : (terminal ? kTerminal : client_addr);
    Bytes ip = ktest::Ipv4Tcp(src, dst, t, Bytes(payload.begin(), payload.end()));
    if ((offset & 0x0F) == 0x0F) {
        ip[20 + 12] = static_cast<uint8_t>((offset & 0xF0) ^ 0x40);  // a header that lies
    }
    return SegmentPacket{ip, direction, terminal};
}

void Segment(zorv_fuzz::Input& in) {
    const SegmentPacket s = MakeSegment(in);
    const int32_t direction = s.direction;
    Bytes frame = Framed(s.ip, TCPNAT_MAX_GROWTH);
    IPPacket p =
        Record(frame, direction == 1 && s.terminal ? &terminal_adapter : host_adapter, direction);
    const uint32_t before = p.payload_len;
    TCPNAT_ProxifyTCP(&p, direction);
    FUZZ_CHECK(p.payload_len >= before && p.payload_len <= before + TCPNAT_MAX_GROWTH);
    FUZZ_CHECK(direction == 0 || p.payload_len == before);
    FUZZ_CHECK(LoadBE16(p.ip_header + 2) == p.header_len + p.payload_len);
}

// A relay datagram's packet and the side it is for.
struct RelayPacket {
    Bytes ip;
    int32_t side;
};

RelayPacket MakeRelay(zorv_fuzz::Input& in) {
    static const uint32_t addrs[4] = {kRelay, kRelayMe, kGateway, kAdapterIp};
    static const uint16_t ports[4] = {kRelayPort, kRelayMyPort, 87, kLocalPort};
    const uint8_t a = in.byte();
    const int32_t side = in.byte() % 3;
    const uint8_t socks = in.byte();
    Bytes payload;
    if (socks & 1) {
        payload = {0, 0, static_cast<uint8_t>(socks & 2 ? 1 : 0), 1};
        const uint32_t named = socks & 4 ? kServer : kGateway;
        for (int i = 24; i >= 0; i -= 8) {
            payload.push_back(static_cast<uint8_t>(named >> i));
        }
        payload.push_back(0);
        payload.push_back(socks & 8 ? 88 : 87);
    }
    const std::string_view rest = in.bytes(in.byte() * 4u);
    payload.insert(payload.end(), rest.begin(), rest.end());
    Bytes ip = ktest::Ipv4Udp(addrs[a & 3], addrs[(a >> 2) & 3], ports[(a >> 4) & 3], ports[a >> 6],
                              payload);
    return RelayPacket{ip, side};
}

void Relay(zorv_fuzz::Input& in) {
    const RelayPacket r0 = MakeRelay(in);
    const Bytes ip = Shaped(r0.ip, ReadShape(in));
    Bytes frame = Framed(ip, 0);
    IPPacket p = Record(frame, host_adapter, r0.side);
    DrvFilterLock(FILTER_LOCK_PACKET);
    const int32_t r = ChangeProxyPacketACC(&p, r0.side);
    FUZZ_CHECK(r == 0 || r == 1);
    if (r == 1 && p.ip_header != frame.data() + 14) {
        FUZZ_CHECK(p.ip_header >= proxypack &&
                   p.ip_header + p.header_len + p.payload_len <= proxypack + FILTER_PROXYPACK_SIZE);
        FUZZ_CHECK(LoadBE16(p.ip_header + 2) == p.header_len + p.payload_len);
    }
    // The same frame in a frame buffer, parsed by the relay itself.
    const uint32_t framelen = static_cast<uint32_t>(frame.size());
    auto* fb = static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(framelen + PROXY_FRAME_SPARE)));
    if (fb) {
        std::memset(fb, 0, sizeof(*fb));
        fb->hdrlen = 14;
        fb->framelen = static_cast<uint16_t>(framelen);
        std::memcpy(FrameBytes(fb), frame.data(), framelen);
        FUZZ_CHECK(ChangeProxyPacketSD(fb, r0.side) == 0);
        FUZZ_CHECK(fb->framelen <= framelen + PROXY_FRAME_SPARE);
        MVFree(fb);
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

// Through the frame entry: the relay's datagram or a segment, on an adapter
// of the link type the lead byte picks.
void Entered(zorv_fuzz::Input& in, uint8_t lead) {
    Bytes ip;
    int32_t side = (lead >> 6) & 1;
    if ((lead & 7) == 4) {
        ip = MakeRelay(in).ip;
    } else {
        ip = MakeSegment(in).ip;
    }
    ip = Shaped(ip, ReadShape(in));
    kframe::Inject(entry, static_cast<uint8_t>(lead >> 3), side,
                   std::string_view(reinterpret_cast<const char*>(ip.data()), ip.size()));
    kframe::Settle();
}

void Timer(zorv_fuzz::Input& in, uint8_t lead) {
    // The tick counter wraps as the timer's does.
    curtick = static_cast<int32_t>(static_cast<uint32_t>(curtick) + in.byte() * 16u);
    if (lead & 8) {
        const uint8_t c = in.byte();
        StoreLE32(client.dyncfg + 8, kTunnels[c & 3]);
        proxifynotstdftpport = (c >> 2) & 1;
    }
    TCPNAT_CheckForClosedSessionsByTimeout();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    if (Zorv_init_module() != 0) {
        fprintf(stderr, "kernel_ftp_socks_fuzz: the module does not load\n");
        return 1;
    }
    entry = new kframe::Entry;
    AdapterListEntry* eth = ktest::BindTestAdapter(kglue::MakeDevice("eth0"), "eth0",
                                                   AD_TYPE_ETHERNET, &RecvHandler,
                                                   {2, 0, 0, 0, 0, 0x0A}, 1514);
    FUZZ_CHECK(eth != nullptr);
    kframe::Bind(entry, eth);
    FUZZ_CHECK(proxypack != nullptr);
    host_adapter = &eth->filter;
    ports[0].other = &ports[1];
    ports[1].other = &ports[0];
    ports[1].side = 1;
    DrvFilterLock(FILTER_LOCK_PACKET);
    TCPNAT_Initialize();
    kframe::ProtectWithFixedKeys();
    client.proto_flags = PROTO_OTHER_TUNNEL_ADDR | PROTO_MGM;
    client.cur_adapter = host_adapter;
    client.adapter_ip = kAdapterIp;
    client.local_addr = kAdapterIp;
    client.local_port = kLocalPort;
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 0x0A}, gw_mac[6] = {2, 0, 0, 0, 0, 1};
    std::memcpy(client.adapter_mac, mac, 6);
    std::memcpy(client.gw_mac, gw_mac, 6);
    StoreLE32(client.config + CFG_GATEWAY, kGateway);
    StoreLE32(client.dyncfg + 8, kTunnels[0]);
    p_UseProxy = 1;
    p_ProxyState = PROXY_STATE_UDP;
    p_ProxyType = 1;
    p_UDPProxyIP = kRelay;
    p_UDPProxyPort = kRelayPort;
    p_UDPMyIP = kRelayMe;
    p_UDPMyPort = kRelayMyPort;
    std::memcpy(p_MAC, gw_mac, 6);
    AddNewClient(kGateway, ADDR_KIND_GATEWAY);
    AddNewClient(kServer, ADDR_KIND_ADMITTED);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    kframe::Baseline(entry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    GuardResetReplayWindow();
    for (int ops = 0; !in.empty() && ops < 64; ++ops) {
        const uint8_t lead = in.byte();
        switch (lead & 7) {
            case 0:
            case 1:
            case 7:
                DrvFilterLock(FILTER_LOCK_PACKET);
                Segment(in);
                DrvFilterUnLock(FILTER_LOCK_PACKET);
                break;
            case 2:
            case 6:
                Relay(in);
                break;
            case 3:
                DrvFilterLock(FILTER_LOCK_PACKET);
                Timer(in, lead);
                DrvFilterUnLock(FILTER_LOCK_PACKET);
                break;
            default:
                Entered(in, lead);
                break;
        }
    }
    const std::string fault = ktest::TcpNatTableFault();
    if (!fault.empty()) {
        zorv_fuzz::fail(__FILE__, __LINE__, fault.c_str());
    }
    kframe::Settle();
    kframe::ResetReassembly();
    kframe::CheckReturned(entry);
    return 0;
}
