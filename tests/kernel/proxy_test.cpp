// The SOCKS relay of the tunnel's datagrams, the recognition of the host's
// traffic with its proxies and the translation of terminals behind other
// adapters, on a connected tunnel of the IP path's fixture.
#include <cstring>
#include <functional>

#include "cli_filt.h"
#include "cli_prox.h"
#include "cli_udp.h"
#include "cli_vmem.h"
#include "ip_path_test.h"
#include "packet_record.h"
#include "socks_relay.h"
#include "test_support.h"
#include "tshark.h"

namespace ktest {
namespace {

// Drives the proxy code through global state: SetUp clears it, SetRelay installs a SOCKS5 proxy
// with its UDP relay, and a test then passes a packet record or a frame buffer to the code under
// test. Tunnel datagrams must gain a ten-byte SOCKS header on the way out and lose it on the way
// back, while near misses must come through untouched. Further tests check which packets count as
// the host's own traffic with its proxies and when the proxy's MAC is learnt. The last part adds a
// second adapter and sends packets of a terminal behind it through the tunnel and back.
constexpr uint32_t kRelayIp = 0xC0A80163, kProxyIp = 0xC0A80162, kTerminal = 0xC0A83207,
                   kTunnelAddr = 0x0A4D0005;
// The relay leg uses local port 41000 and the tunnel datagram itself uses kLocalPort, 40000, so a
// port left unrewritten shows up in the comparisons.
constexpr uint16_t kRelayPort = 1080, kRelayMyPort = 41000, kProxyPort = 1081;
// A first octet of 0x02 makes these unicast, locally administered addresses. All three differ, so
// a frame sent to the wrong station is noticed.
const Bytes kRelayMac = {0x02, 0, 0, 0, 0, 0x63};
const Bytes kLanMac = {0x02, 0, 0, 0, 0, 0x0B};
const Bytes kTerminalMac = {0x02, 0, 0, 0, 0x32, 0x07};

// The proxy state is global and outlives a test, so this runs both before and after each one. The
// type becomes -1, which differs from the SOCKS5 type and from the type 2 that the tests use.
void ResetProxy() {
    PacketLock lock;
    p_UseProxy = 0;
    p_ProxyState = PROXY_STATE_NONE;
    p_ProxyType = -1;
    p_TCPProxyIP = p_UDPProxyIP = p_UDPMyIP = 0;
    p_TCPProxyPort = p_UDPProxyPort = p_UDPMyPort = 0;
    std::memset(p_MAC, 0, sizeof(p_MAC));
}

// What codes 18 and 19 leave behind: the SOCKS proxy, its relay and the
// relay's link address.
void SetRelay() {
    PacketLock lock;
    p_UseProxy = 1;
    p_ProxyType = PROXY_TYPE_SOCKS5;
    p_ProxyState = PROXY_STATE_UDP;
    p_TCPProxyIP = kProxyIp;
    p_TCPProxyPort = kProxyPort;
    p_UDPMyIP = kAdapterIp;
    p_UDPProxyIP = kRelayIp;
    p_UDPMyPort = kRelayMyPort;
    p_UDPProxyPort = kRelayPort;
    std::memcpy(p_MAC, kRelayMac.data(), 6);
}

// The pattern runs from 0x30 to 0x76 and repeats after 71 bytes, so data shifted by the ten-byte
// SOCKS header cannot compare equal to the original.
Bytes Payload(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(0x30 + i % 71);
    }
    return b;
}

// A tunnel datagram of the host (IPv4 total length 100) and the gateway's.
Bytes HostDatagram() {
    return EthernetFrame(kGwMac, kHostMac, 0x0800,
                         Ipv4Udp(kAdapterIp, kGateway, kLocalPort, 87, Payload(72)));
}

Bytes GatewaysDatagram() {
    // A bare IP packet without a link header, 20 + 8 + 61 = 89 bytes long. Callers add the
    // Ethernet header or cut off the first 28 bytes to get the data.
    return Ipv4Udp(kGateway, kAdapterIp, 87, kLocalPort, Payload(61));
}

// The relay's answer carrying the gateway's datagram.
Bytes RelayAnswer(const Bytes& socks) {
    return EthernetFrame(kHostMac, kRelayMac, 0x0800,
                         Ipv4Udp(kRelayIp, kAdapterIp, kRelayPort, kRelayMyPort, socks));
}

// Puts the 61 data bytes behind a SOCKS header that names the gateway and port 87: 10 + 61 = 71
// bytes of UDP data, so the IP total length is 99.
Bytes RelayAnswer() {
    const Bytes gw = GatewaysDatagram();
    return RelayAnswer(SocksRequest(kGateway, 87, Bytes(gw.begin() + 28, gw.end())));
}

// The frame the record describes after a rewrite: its link header, then the
// IP packet wherever the record points.
Bytes FrameOf(const IPPacket& p) {
    // The two parts are copied separately because a rewrite may leave ip_header pointing into
    // another buffer than frame. payload_len counts the UDP header too, so header_len +
    // payload_len is the whole IP packet.
    Bytes out(p.frame, p.frame + p.link_len);
    out.insert(out.end(), p.ip_header, p.ip_header + p.header_len + p.payload_len);
    return out;
}

// Holds the packet lock for this one call. The tests that use it hold no lock of their own at that
// point.
int32_t Change(IPPacket* p, int32_t side) {
    PacketLock lock;
    return ChangeProxyPacketACC(p, side);
}

class ProxyTest : public IpPathTest {
protected:
    void SetUp() override {
        IpPathTest::SetUp();
        ResetProxy();
        Enter(CLIENT_STATE_CONNECTED);
        PacketLock lock;
        client.local_addr = kAdapterIp;  // the service's socket
    }
    void TearDown() override {
        // Clears the globals while the base fixture is still up, so that no relay setting reaches
        // the next test.
        ResetProxy();
        IpPathTest::TearDown();
    }
};

// ------------------------------------------------------------- the relay

TEST_F(ProxyTest, ATunnelDatagramGoesToTheRelayTenBytesLongerAndItsAnswerComesBackWhole) {
    SetRelay();
    Bytes frame = HostDatagram();
    // The record points into frame, which the rewrite may change, so the comparisons need a copy
    // taken beforehand.
    const Bytes original = frame;
    IPPacket p = PacketRecord(frame, nullptr, &entry_->filter, -1);
    ASSERT_EQ(p.header_len + p.payload_len, 100u);
    ASSERT_EQ(Change(&p, PORT_SIDE_HOST), 1);
    EXPECT_EQ(p.ip_header, proxypack);
    // The wrapped packet lies in the shared buffer proxypack. Copying it here keeps the later
    // checks independent of what the next rewrite does with that buffer.
    const Bytes wrapped = FrameOf(p);

    UdpFrame u;
    ASSERT_TRUE(ReadUdpFrame(wrapped, &u));
    EXPECT_EQ(u.total, 110);
    EXPECT_EQ(u.udp_len, 90);
    EXPECT_EQ(u.eth_dst, kRelayMac);
    EXPECT_EQ(u.eth_src, kHostMac);
    EXPECT_EQ(u.src, kAdapterIp);
    EXPECT_EQ(u.dst, kRelayIp);
    EXPECT_EQ(u.sport, kRelayMyPort);
    EXPECT_EQ(u.dport, kRelayPort);
    SocksHeader h;
    ASSERT_TRUE(ReadSocksRequest(u.data, &h));
    EXPECT_EQ(h.data, Bytes(original.begin() + 14 + 28, original.end())) << "the data as it was";
    // Version and header length, type of service, identification, fragment field and TTL must
    // survive. Bytes 2-3 (total length) and 10-19 (checksum and addresses) are left out because
    // wrapping changes them.
    for (const size_t at : {0, 1, 4, 5, 6, 7, 8}) {
        EXPECT_EQ(wrapped[14 + at], original[14 + at]) << "IPv4 header byte " << at << " kept";
    }
    EXPECT_EQ(p.src_addr, kAdapterIp);
    EXPECT_EQ(p.dst_addr, kRelayIp);
    EXPECT_EQ(p.src_port, kRelayMyPort);
    EXPECT_EQ(p.dst_port, kRelayPort);
    // 8 bytes of UDP header, 10 of SOCKS header and 72 of data.
    EXPECT_EQ(p.payload_len, 90u);

    // The header as RFC 1928 section 7 lays it out, read by Python's struct.
    std::string hex;
    for (size_t i = 0; i < 10; ++i) {
        char b[3];
        std::snprintf(b, sizeof(b), "%02x", u.data[i]);
        hex += b;
    }
    int status = 0;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_SYSTEM_PYTHON " " ZORV_KERNEL_TEST_DIR "/socks_header.py ") + hex,
        &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(nlohmann::json::parse(out),
              nlohmann::json::parse(
                  R"([{"rsv": 0, "frag": 0, "atyp": 1, "addr": "192.168.0.1", "port": 87}])"));

    // The relay's answer opens into the gateway's datagram byte for byte.
    Bytes answer = RelayAnswer();
    const Bytes relayed = answer;
    IPPacket q = PacketRecord(answer, nullptr, &entry_->filter, -1);
    ASSERT_EQ(Change(&q, PORT_SIDE_NETWORK), 1);
    const Bytes opened = FrameOf(q);
    // Comparing whole frames also covers the link header: the source MAC must change from the
    // relay's to the gateway's, as if no relay stood between them.
    EXPECT_EQ(opened, EthernetFrame(kHostMac, kGwMac, 0x0800, GatewaysDatagram()));
    EXPECT_EQ(q.src_addr, kGateway);
    EXPECT_EQ(q.dst_addr, kAdapterIp);
    EXPECT_EQ(q.src_port, 87);
    EXPECT_EQ(q.dst_port, kLocalPort);
    EXPECT_EQ(q.payload_len, 8u + 61);

    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    const std::string pcap = Pcap("relay", {original, wrapped, relayed, opened});
    // The lengths show the ten bytes coming and going: 100 grows to 110 on the way out, 99 shrinks
    // to 89 on the way back, and the UDP lengths follow.
    EXPECT_EQ(TsharkChecked(pcap, "-e ip.src -e ip.len -e udp.length -e udp.dstport"),
              "192.168.1.10,100,80,87\n"
              "192.168.1.10,110,90,1080\n"
              "192.168.1.99,99,79,41000\n"
              "192.168.0.1,89,69,40000\n");
}

// One near miss of the relay's rewrite. frame is a plain function pointer, so the bytes are built
// when the test runs; tweak, if set, alters the state after SetRelay. result is the expected
// return value, which is 1 for a side that is neither host nor network although nothing is
// rewritten.
struct UnchangedCase {
    const char* name;
    int32_t side;
    Bytes (*frame)();
    std::function<void()> tweak;
    int32_t result = 0;
};

Bytes MutatedAnswer(size_t at, uint8_t value) {
    Bytes f = RelayAnswer();
    f[14 + 28 + at] = value;
    // The UDP checksum follows, so that only the field differs.
    const size_t udp = 14 + 20;
    // The checksum field lies inside the summed range and has to be zero while the new sum is
    // computed. With a stale sum the packet could be turned down for its checksum instead of the
    // altered field.
    f[udp + 6] = f[udp + 7] = 0;
    CalcUdpTcpChkSum(kRelayIp, kAdapterIp, 17, f.data() + udp, static_cast<uint32_t>(f.size() - udp));
    return f;
}

const UnchangedCase kUnchanged[] = {
    {"AnswerNamingAnotherAddress", PORT_SIDE_NETWORK, [] { return MutatedAnswer(7, 2); }, {}},
    {"AnswerWithFragment1", PORT_SIDE_NETWORK, [] { return MutatedAnswer(2, 1); }, {}},
    {"AnswerWithReservedBits", PORT_SIDE_NETWORK, [] { return MutatedAnswer(1, 1); }, {}},
    {"AnswerForADomainName", PORT_SIDE_NETWORK, [] { return MutatedAnswer(3, 3); }, {}},
    {"AnswerFromAnotherGatewayPort", PORT_SIDE_NETWORK, [] { return MutatedAnswer(9, 88); }, {}},
    {"AnswerWithABadChecksum", PORT_SIDE_NETWORK,
     [] {
         Bytes f = RelayAnswer();
         // Offset 26 of the IP packet is the high byte of the UDP checksum. Flipping one bit there
         // leaves the SOCKS header and data intact, so the checksum is the sole fault.
         f[14 + 26] ^= 0x40;
         return f;
     },
     {}},
    {"AnswerShorterThanItsHeader", PORT_SIDE_NETWORK,
     [] { return RelayAnswer(Bytes{0, 0, 0, 1, 192, 168, 0, 1, 0}); }, {}},
    {"AnswerFromAnotherRelayPort", PORT_SIDE_NETWORK,
     [] {
         const Bytes gw = GatewaysDatagram();
         return EthernetFrame(
             kHostMac, kRelayMac, 0x0800,
             Ipv4Udp(kRelayIp, kAdapterIp, kRelayPort + 1, kRelayMyPort,
                     SocksRequest(kGateway, 87, Bytes(gw.begin() + 28, gw.end()))));
     },
     {}},
    {"DatagramToAnotherPort", PORT_SIDE_HOST,
     [] {
         return EthernetFrame(kGwMac, kHostMac, 0x0800,
                              Ipv4Udp(kAdapterIp, kGateway, kLocalPort, 88, Payload(72)));
     },
     {}},
    {"DatagramOfAnotherAddress", PORT_SIDE_HOST,
     [] {
         return EthernetFrame(kGwMac, kHostMac, 0x0800,
                              Ipv4Udp(0x0A000077, kGateway, kLocalPort, 87, Payload(72)));
     },
     {}},
    {"DatagramFragment", PORT_SIDE_HOST,
     [] {
         Bytes f = HostDatagram();
         Bytes ip(f.begin() + 14, f.end());
         // 0x2000 in the IPv4 fragment field is the "more fragments" bit with offset 0: a first
         // fragment, whose UDP ports are still readable and match the tunnel's.
         SetIpv4Header(ip, 64, 0, 0x1234, 0x2000);
         return EthernetFrame(kGwMac, kHostMac, 0x0800, ip);
     },
     {}},
    {"NotConnected", PORT_SIDE_HOST, HostDatagram, [] { client.state = CLIENT_STATE_SYNOKF_OK; }},
    {"TcpProxyOnly", PORT_SIDE_HOST, HostDatagram, [] { p_ProxyState = PROXY_STATE_TCP; }},
    {"ProxyOfType2", PORT_SIDE_NETWORK, [] { return RelayAnswer(); }, [] { p_ProxyType = 2; }},
    {"ProxyNotInUse", PORT_SIDE_NETWORK, [] { return RelayAnswer(); }, [] { p_UseProxy = 0; }},
    {"NeitherSide", 2, HostDatagram, {}, 1},
};

class RelayUnchangedTest : public ProxyTest, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(RelayUnchangedTest, PassesUnchanged) {
    const UnchangedCase& c = GetParam();
    SetRelay();
    // Calling an empty std::function throws, so cases without a tweak are skipped. The tweak has
    // to follow SetRelay, which would otherwise overwrite it.
    if (c.tweak) {
        PacketLock lock;
        c.tweak();
    }
    Bytes frame = c.frame();
    const Bytes before = frame;
    IPPacket p = PacketRecord(frame, nullptr, &entry_->filter, -1);
    const IPPacket record = p;
    EXPECT_EQ(Change(&p, c.side), c.result);
    EXPECT_EQ(frame, before);
    // A bytewise comparison covers pointers and lengths as well as addresses, so a record
    // redirected to another buffer fails even when the frame's bytes are unchanged.
    EXPECT_EQ(std::memcmp(&p, &record, sizeof(p)), 0) << "the record as it was";
}

INSTANTIATE_TEST_SUITE_P(Relay, RelayUnchangedTest, ::testing::ValuesIn(kUnchanged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyTest, TheTunnelsOwnFramesGrowIntoTheirSpareBytes) {
    const Bytes frame = HostDatagram();
    // The pass without a relay comes first because SetRelay's state stays in force for the rest of
    // the loop. SetRelay takes the packet lock itself and has released it before the lock below is
    // taken.
    for (const bool relay : {false, true}) {
        if (relay) {
            SetRelay();
        }
        PacketLock lock;
        auto* fb = static_cast<FrameBuffer*>(
            MVAlloc(FrameBufferSize(static_cast<uint32_t>(frame.size()) + PROXY_FRAME_SPARE)));
        ASSERT_NE(fb, nullptr);
        fb->hdrlen = 14;
        fb->framelen = static_cast<uint16_t>(frame.size());
        std::memcpy(FrameBytes(fb), frame.data(), frame.size());
        // The call returns 0 whether or not it wraps the frame, so framelen tells the difference:
        // 114 stays 114 without a relay and becomes 124 with one. The extra bytes come from the
        // PROXY_FRAME_SPARE reserved at allocation.
        EXPECT_EQ(ChangeProxyPacketSD(fb, PORT_SIDE_HOST), 0);
        const Bytes got(FrameBytes(fb), FrameBytes(fb) + fb->framelen);
        MVFree(fb);
        if (!relay) {
            EXPECT_EQ(got, frame);
            continue;
        }
        ASSERT_EQ(got.size(), frame.size() + 10);
        UdpFrame u;
        ASSERT_TRUE(ReadUdpFrame(got, &u));
        EXPECT_EQ(u.dst, kRelayIp);
        EXPECT_EQ(u.eth_dst, kRelayMac);
    }
}

// ------------------------------------------------------------ recognition

struct RecognitionCase {
    const char* name;
    int32_t side;
    uint8_t protocol;
    uint32_t peer;
    uint16_t peer_port;
    Bytes peer_mac;
    int32_t state;
    int32_t expect;
    bool learns;
    std::function<void()> tweak = {};
};

// The table below copies these vectors during static initialization, which follows the order of
// definition within a source file. Defined after it, they would be copied before they are
// constructed.
const Bytes kZeroMac(6, 0x00), kBroadcastMac(6, 0xFF);

const RecognitionCase kRecognition[] = {
    {"TcpToTheProxyTeachesItsMac", PORT_SIDE_HOST, 6, kProxyIp, kProxyPort, kRelayMac,
     PROXY_STATE_TCP, 1, true},
    {"TcpFromTheProxyTeachesItsMac", PORT_SIDE_NETWORK, 6, kProxyIp, kProxyPort, kRelayMac,
     PROXY_STATE_TCP, 1, true},
    {"AZeroMacIsNotLearnt", PORT_SIDE_HOST, 6, kProxyIp, kProxyPort, kZeroMac, PROXY_STATE_TCP,
     1, false},
    {"TheBroadcastMacIsNotLearnt", PORT_SIDE_NETWORK, 6, kProxyIp, kProxyPort, kBroadcastMac,
     PROXY_STATE_TCP, 1, false},
    {"NothingIsLearntOnceTheRelayIsSet", PORT_SIDE_HOST, 6, kProxyIp, kProxyPort, kRelayMac,
     PROXY_STATE_UDP, 1, false},
    {"TcpToAnotherPort", PORT_SIDE_HOST, 6, kProxyIp, 80, kRelayMac, PROXY_STATE_TCP, 0, false},
    {"UdpToTheRelay", PORT_SIDE_HOST, 17, kRelayIp, kRelayPort, kRelayMac, PROXY_STATE_UDP, 2,
     false},
    {"UdpFromTheRelay", PORT_SIDE_NETWORK, 17, kRelayIp, kRelayPort, kRelayMac, PROXY_STATE_UDP,
     2, false},
    {"UdpToTheProxysTcpEndpoint", PORT_SIDE_HOST, 17, kProxyIp, kProxyPort, kRelayMac,
     PROXY_STATE_TCP, 0, false},
    {"ProxyOfType2", PORT_SIDE_HOST, 6, kProxyIp, kProxyPort, kRelayMac, PROXY_STATE_TCP, 0,
     false, [] { p_ProxyType = 2; }},
    {"ProxyDropped", PORT_SIDE_HOST, 6, kProxyIp, kProxyPort, kRelayMac, PROXY_STATE_NONE, 0,
     false},
    {"ProxyNotInUse", PORT_SIDE_HOST, 6, kProxyIp, kProxyPort, kRelayMac, PROXY_STATE_TCP, 0,
     false, [] { p_UseProxy = 0; }},
};

class RecognitionTest : public ProxyTest, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(RecognitionTest, Recognises) {
    const RecognitionCase& c = GetParam();
    SetRelay();
    // Replaces the relay MAC that SetRelay stored. With that one left in place, a case that must
    // not learn kRelayMac would pass even if it had been learnt.
    const Bytes before = {0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    {
        PacketLock lock;
        p_ProxyState = c.state;
        std::memcpy(p_MAC, before.data(), 6);
        if (c.tweak) {
            c.tweak();
        }
    }
    const bool host = c.side == PORT_SIDE_HOST;
    // The peer is the destination of a packet from the host and the source of one from the
    // network. The host's port is 50000 and not kRelayMyPort, yet the relay cases still expect 2,
    // so the peer's endpoint has to be enough.
    const uint32_t src = host ? kAdapterIp : c.peer, dst = host ? c.peer : kAdapterIp;
    const uint16_t sport = host ? 50000 : c.peer_port, dport = host ? c.peer_port : 50000;
    TcpFields t;
    t.sport = sport;
    t.dport = dport;
    t.flags = 0x02;
    const Bytes ip = c.protocol == 6 ? Ipv4Tcp(src, dst, t, {}) : Ipv4Udp(src, dst, sport, dport, Payload(20));
    Bytes frame = host ? EthernetFrame(c.peer_mac, kHostMac, 0x0800, ip)
                       : EthernetFrame(kHostMac, c.peer_mac, 0x0800, ip);
    // The check gets no side argument, so the record is built with the port of the side the packet
    // came from. ChangeProxyPacketACC is told the side, and its records do without a port.
    FilterPort* port = entry_->filter.ports[c.side];
    IPPacket p = PacketRecord(frame, port, &entry_->filter, -1);
    int32_t got;
    {
        PacketLock lock;
        got = ProxyCheckIsPacketToProxy(&p);
    }
    EXPECT_EQ(got, c.expect);
    EXPECT_EQ(Bytes(p_MAC, p_MAC + 6), c.learns ? c.peer_mac : before);
}

INSTANTIATE_TEST_SUITE_P(Proxy, RecognitionTest, ::testing::ValuesIn(kRecognition),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyTest, TheRelaysTunnelDatagramsAreLeftToTheIpPathAndTheProxiesCountAsTheGateway) {
    SetRelay();
    Bytes frame = RelayAnswer();
    FilterPort* port = entry_->filter.ports[PORT_SIDE_NETWORK];
    IPPacket p = PacketRecord(frame, port, &entry_->filter, -1);
    PacketLock lock;
    // A plain datagram from the same relay endpoint yields 2 in the table above. This one carries
    // a wrapped datagram of the gateway, so while connected it must yield 0, or it would be taken
    // for the service's own traffic and not reach the tunnel.
    EXPECT_EQ(ProxyCheckIsPacketToProxy(&p), 0) << "opened by the IP path";
    client.state = CLIENT_STATE_SYNOKF_OK;
    EXPECT_EQ(ProxyCheckIsPacketToProxy(&p), 2) << "the service's own while not connected";

    EXPECT_EQ(ProxyCheckIsProxyIP(kProxyIp), 1);
    EXPECT_EQ(ProxyCheckIsProxyIP(kRelayIp), 1);
    EXPECT_EQ(ProxyCheckIsProxyIP(kGateway), 0);
    p_ProxyType = 2;
    EXPECT_EQ(ProxyCheckIsProxyIP(kProxyIp), 0);
    // Restores the type so that the last check depends on the proxy state alone.
    p_ProxyType = PROXY_TYPE_SOCKS5;
    p_ProxyState = PROXY_STATE_NONE;
    EXPECT_EQ(ProxyCheckIsProxyIP(kRelayIp), 0);
}

// --------------------------------------------------- terminal translation

class TerminalTest : public ProxyTest {
protected:
    void SetUp() override {
        ProxyTest::SetUp();
        lan_ = BindTestAdapter("eth1", AD_TYPE_ETHERNET, &RecvHandler, kLanMac, mtu_);
        ASSERT_NE(lan_, nullptr);
        PacketLock lock;
        client.proto_flags |= PROTO_OTHER_TUNNEL_ADDR;
        StoreLE32(client.dyncfg + 8, kTunnelAddr);
        peer_ = FindClient(kAdmitted, 0, 0);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, and lan_ is null then.
        if (lan_) {
            UnbindTestAdapter(lan_);
        }
        ProxyTest::TearDown();
    }

    // A UDP packet to kAdmitted from src through `from` into the tunnel:
    // the datagram the gateway got, opened.
    gwsim::DataMessage IntoTunnel(AdapterListEntry* from, const Bytes& mac, uint32_t src) {
        kglue::ClearCaptured();
        EXPECT_EQ(kglue::Inject(from->netdev, 1,
                                EthernetFrame(kHostMac, mac, 0x0800,
                                              Ipv4Udp(src, kAdmitted, 5353, 7000, Payload(40)))),
                  1);
        // The packet may enter by one adapter and leave by another. A pass over all adapters sends
        // it whichever list it waits in.
        Zorv_net_inputoutput_CheckQueue();
        const auto& sent = kglue::Captured();
        EXPECT_EQ(sent.size(), 1u);
        // The ASSERT macros need a function returning void, so a missing frame is caught by hand
        // before sent[0] is read.
        if (sent.empty()) {
            return {};
        }
        EXPECT_EQ(sent[0].path, kglue::Path::Wire);
        EXPECT_EQ(sent[0].device, entry_->netdev) << "by the tunnel's adapter";
        UdpFrame u;
        EXPECT_TRUE(ReadUdpFrame(sent[0].bytes, &u));
        EXPECT_EQ(u.eth_src, kHostMac);
        EXPECT_EQ(u.src, kAdapterIp);
        EXPECT_EQ(u.dst, kGateway);
        return Open(sent[0].bytes);
    }

    // The gateway's answer from kAdmitted (its UDP checksum made for the
    // tunnel address): the frame the core sent on and its device.
    Bytes OutOfTunnel(KernNetDev** device) {
        // A full packet is built so that the UDP checksum covers the pseudo-header from kAdmitted
        // to the tunnel address. Its 20-byte IP header is then dropped, because the message
        // carries peer and protocol in fields of its own.
        Bytes udp = Ipv4Udp(kAdmitted, kTunnelAddr, 7000, 5353, Payload(33));
        gwsim::DataMessage m;
        m.counter = counter_;
        m.session_id = keys_.session_id;
        m.peer = Be32Bytes(kAdmitted);
        m.id = {0x43, 0x21};
        m.protocol = 17;
        m.payload.assign(udp.begin() + 20, udp.end());
        // Advances the counter by the message size in units of 16 bytes, rounded up. With 8 + 33 =
        // 41 payload bytes that is (26 + 41 + 15) / 16 = 5, so a test's second answer carries
        // counter 5.
        counter_ += static_cast<uint32_t>((26 + m.payload.size() + 15) / 16);
        kglue::ClearCaptured();
        EXPECT_EQ(FromNetwork(Ipv4Udp(kGateway, kAdapterIp, 87, kLocalPort, gwsim::SealData(keys_, m))),
                  1);
        Zorv_net_inputoutput_CheckQueue();
        const auto& sent = kglue::Captured();
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) {
            return {};
        }
        *device = sent[0].device;
        return sent[0].bytes;
    }

    AdapterListEntry* lan_ = nullptr;
    int32_t peer_ = -1;
    uint32_t counter_ = 0;
};

TEST_F(TerminalTest, ATerminalsPacketLeavesAsTheAdaptersAndItsAnswerFindsTheTerminal) {
    ASSERT_GE(peer_, 0);
    const gwsim::DataMessage m = IntoTunnel(lan_, kTerminalMac, kTerminal);
    ASSERT_EQ(m.payload.size(), 48u);
    // A result of 0 means the checksum is right. The packet was injected with a sum over the
    // terminal's address, so it passes here only if the sum was redone for the tunnel address.
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kTunnelAddr, kAdmitted, 17, m.payload.data(), 48), 0)
        << "summed for the tunnel address the gateway puts in";
    const AddressEntry& e = client.stats[peer_];
    // The entry of the peer remembers address, adapter and MAC of the terminal. The answer names
    // only the tunnel address, so these three fields are what can lead it back.
    EXPECT_EQ(e.terminal_ip, kTerminal);
    EXPECT_EQ(e.terminal_adapter, &lan_->filter);
    EXPECT_EQ(Bytes(e.terminal_mac, e.terminal_mac + 6), kTerminalMac);

    KernNetDev* device = nullptr;
    const Bytes back = OutOfTunnel(&device);
    EXPECT_EQ(device, lan_->netdev) << "by the terminal's adapter";
    ASSERT_EQ(back.size(), 14u + 20 + 8 + 33);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 6), kTerminalMac);
    EXPECT_EQ(LoadBE32(back.data() + 14 + 12), kAdmitted);
    EXPECT_EQ(LoadBE32(back.data() + 14 + 16), kTerminal);
    // Summing a header together with its own checksum field gives 0 when the field is right, which
    // shows it was updated for the new destination.
    EXPECT_EQ(InternetChecksum(back.data() + 14, 20), 0);
    // The UDP part starts at 14 + 20 = 34 and is 8 + 33 = 41 bytes long. Its sum was made for the
    // tunnel address and must now fit the terminal's.
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kAdmitted, kTerminal, 17, back.data() + 34, 41), 0);

    // A packet of the host itself ends the translation.
    const gwsim::DataMessage h = IntoTunnel(entry_, kHostMac, kAdapterIp);
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kTunnelAddr, kAdmitted, 17, h.payload.data(), 48), 0);
    EXPECT_EQ(client.stats[peer_].terminal_ip, 0u);
    const Bytes mine = OutOfTunnel(&device);
    EXPECT_EQ(device, entry_->netdev);
    ASSERT_EQ(mine.size(), back.size());
    EXPECT_EQ(Bytes(mine.begin(), mine.begin() + 6), kHostMac);
    EXPECT_EQ(LoadBE32(mine.data() + 14 + 16), kAdapterIp);
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kAdmitted, kAdapterIp, 17, mine.data() + 34, 41), 0);
}

}  // namespace
}  // namespace ktest
