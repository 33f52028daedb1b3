// FTP address translation and the SOCKS relay wrapping on outside input,
// with a connected tunnel whose address differs from the adapter's and the
// relay configured. The translation table lives on from input to input;
// after each one every record must be on the free list or in its bucket,
// and the closing list soundly linked.
//
// Input: a run of operations, each led by a byte whose low two bits pick
//   0, 1  a TCP segment: flags, then selector (bit 0 direction, bit 1 a
//         terminal's answer, bits 2-3 the client address, bits 4-5 the
//         server port, bits 6-7 the client port), sequence and
//         acknowledgement (u16 each, scaled), data offset (high nibble,
//         with option bytes of 0x01), payload length and payload;
//   2     a relay datagram: addresses and ports from four candidates each
//         (1 byte), side (1 byte), a SOCKS header kept or not (1 byte),
//         payload length and payload;
//   3     the timer: ticks to move (1 byte, times 16), then the sweep;
//         with bit 2 of the lead byte also another tunnel address and the
//         every-port switch.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Device.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_ip.h"
#include "cli_prox.h"
#include "cli_tcpn.h"
#include "fuzz_support.h"
#include "kernel_glue.h"
#include "kernel_support.h"
#include "tcpnat_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAdapterIp = 0xC0A8010A, kServer = 0xAC100001, kGateway = 0xC0A80001,
                   kTerminal = 0xC0A8020B, kRelay = 0xC0A80105, kRelayMe = 0xC0A8010B;
constexpr uint16_t kLocalPort = 40000, kRelayPort = 1080, kRelayMyPort = 41000;
constexpr uint32_t kTunnels[4] = {0x0AC81E04, 0x0A010203, 0x64C864C8, 0x01020304};

FilterAdapter host_adapter;
FilterAdapter terminal_adapter;
FilterPort ports[2];
std::vector<uint8_t> proxy_buffer(FILTER_PROXYPACK_SIZE);

IPPacket Record(Bytes& frame, FilterAdapter* adapter, int32_t side) {
    IPPacket p;
    std::memset(&p, 0, sizeof(p));
    uint8_t* ip = frame.data() + 14;
    p.link_len = 14;
    p.frame = frame.data();
    p.ip_header = ip;
    p.header_len = 20;
    p.protocol = ip[9];
    p.src_addr = LoadBE32(ip + 12);
    p.dst_addr = LoadBE32(ip + 16);
    p.payload_len = LoadBE16(ip + 2) - 20u;
    p.src_port = LoadBE16(ip + 20);
    p.dst_port = LoadBE16(ip + 22);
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

void Segment(zorv_fuzz::Input& in) {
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
    Bytes frame = Framed(ip, TCPNAT_MAX_GROWTH);
    IPPacket p =
        Record(frame, direction == 1 && terminal ? &terminal_adapter : &host_adapter, direction);
    const uint32_t before = p.payload_len;
    TCPNAT_ProxifyTCP(&p, direction);
    FUZZ_CHECK(p.payload_len >= before && p.payload_len <= before + TCPNAT_MAX_GROWTH);
    FUZZ_CHECK(direction == 0 || p.payload_len == before);
    FUZZ_CHECK(LoadBE16(p.ip_header + 2) == p.header_len + p.payload_len);
}

void Relay(zorv_fuzz::Input& in) {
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
    Bytes frame = Framed(ip, 0);
    IPPacket p = Record(frame, &host_adapter, side);
    const int32_t r = ChangeProxyPacketACC(&p, side);
    FUZZ_CHECK(r == 0 || r == 1);
    if (r == 1 && p.ip_header != frame.data() + 14) {
        FUZZ_CHECK(p.ip_header >= proxy_buffer.data() &&
                   p.ip_header + p.header_len + p.payload_len <=
                       proxy_buffer.data() + proxy_buffer.size());
    }
}

void Timer(zorv_fuzz::Input& in, uint8_t lead) {
    // The tick counter wraps as the timer's does.
    curtick = static_cast<int32_t>(static_cast<uint32_t>(curtick) + in.byte() * 16u);
    if (lead & 4) {
        const uint8_t c = in.byte();
        StoreLE32(client.dyncfg + 8, kTunnels[c & 3]);
        proxifynotstdftpport = (c >> 2) & 1;
    }
    TCPNAT_CheckForClosedSessionsByTimeout();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    TCPNAT_Initialize();
    ports[0].other = &ports[1];
    ports[1].other = &ports[0];
    ports[1].side = 1;
    proxypack = proxy_buffer.data();
    client.state = CLIENT_STATE_CONNECTED;
    client.proto_flags = PROTO_OTHER_TUNNEL_ADDR;
    client.cur_adapter = &host_adapter;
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    for (int ops = 0; !in.empty() && ops < 64; ++ops) {
        const uint8_t lead = in.byte();
        switch (lead & 3) {
            case 0:
            case 1:
                Segment(in);
                break;
            case 2:
                Relay(in);
                break;
            default:
                Timer(in, lead);
                break;
        }
    }
    const std::string fault = ktest::TcpNatTableFault();
    if (!fault.empty()) {
        zorv_fuzz::fail(__FILE__, __LINE__, fault.c_str());
    }
    return 0;
}
