// A session whose datagrams travel through a SOCKS relay: the service names
// the proxy and its UDP relay before the handshake, and once the tunnel is
// connected every datagram the core sends (key changes, keep-alives, data)
// goes to the relay wrapped in a UDP request for the gateway's port 87. The
// test plays the relay between the core and the gateway simulator,
// unwrapping and wrapping with its own code.
#include <cstring>
#include <string>
#include <vector>

#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_prox.h"
#include "cli_udp.h"
#include "inner_peer.h"
#include "packet_record.h"
#include "socks_relay.h"
#include "tshark.h"
#include "tunnel_session.h"

namespace ktest {
namespace {

using zorv_test::PutBe16;
using zorv_test::PutBe32;

constexpr uint32_t kProxyIp = 0xC0A80162, kRelayIp = 0xC0A80163, kPeer = 0xAC100009;
constexpr uint16_t kProxyPort = 1080, kRelayPort = 1081, kRelayMyPort = 41000;
const Bytes kRelayMac = {0x02, 0, 0x5E, 0, 0, 0x63};

class RelaySessionTest : public TunnelSessionTest {
protected:
    void TearDown() override {
        {
            PacketLock lock;
            p_UseProxy = 0;
            p_ProxyState = PROXY_STATE_NONE;
            p_ProxyType = -1;
            std::memset(p_MAC, 0, sizeof(p_MAC));
        }
        TunnelSessionTest::TearDown();
    }

    // As a service behind a SOCKS proxy: the proxy (code 18, type 1), its
    // TCP association with the proxy, then the relay it was given (code 19).
    FilterAnswer Transport() override {
        EXPECT_EQ(driver_.TcpProxy(1, kProxyIp, kProxyPort).state, CLIENT_STATE_SYN_BUILT);
        TcpFields t;
        t.sport = 50001;
        t.dport = kProxyPort;
        t.flags = 0x02;
        EXPECT_EQ(kglue::Inject(eth0_->netdev, 1,
                                EthernetFrame(kRelayMac, kAdapterMac, 0x0800,
                                              Ipv4Tcp(kHandshakeAdapterIp, kProxyIp, t, {}))),
                  0)
            << "the service's own segment passes";
        EXPECT_EQ(Bytes(p_MAC, p_MAC + 6), kRelayMac);
        return driver_.UdpRelay(kHandshakeAdapterIp, kRelayIp, kRelayMyPort, kRelayPort);
    }

    void OpenThroughRelay() {
        Open();
        ASSERT_EQ(p_ProxyState, PROXY_STATE_UDP);
        ASSERT_EQ(p_UseProxy, 1);
        PacketLock lock;
        client.local_addr = kHandshakeAdapterIp;  // the service's socket
        AddNewClient(kPeer, ADDR_KIND_ADMITTED);
    }

    // The relay takes what the core sent: each frame must be a UDP request
    // to the relay for the gateway's port 87; the tunnel messages in them.
    // Frames for the host are kept in host_.
    std::vector<Bytes> FromCore() {
        Zorv_net_inputoutput_CheckQueue();
        std::vector<Bytes> out;
        for (const kglue::Frame& f : kglue::Captured()) {
            if (f.path == kglue::Path::Host) {
                host_.push_back(f.bytes);
                continue;
            }
            wire_.push_back(f.bytes);
            UdpFrame u;
            SocksHeader h;
            if (!ReadUdpFrame(f.bytes, &u) || !ReadSocksRequest(u.data, &h)) {
                ADD_FAILURE() << "not a relay request";
                continue;
            }
            EXPECT_EQ(u.eth_dst, kRelayMac);
            EXPECT_EQ(u.eth_src, kAdapterMac);
            EXPECT_EQ(u.src, kHandshakeAdapterIp);
            EXPECT_EQ(u.dst, kRelayIp);
            EXPECT_EQ(u.sport, kRelayMyPort);
            EXPECT_EQ(u.dport, kRelayPort);
            EXPECT_EQ(h.reserved, 0);
            EXPECT_EQ(h.frag, 0);
            EXPECT_EQ(h.address, kTunnelGateway);
            EXPECT_EQ(h.port, 87);
            out.push_back(h.data);
        }
        kglue::ClearCaptured();
        return out;
    }

    // The relay hands a message of the gateway on: the receive verdict.
    int32_t ToCore(const Bytes& msg) {
        const Bytes frame =
            EthernetFrame(kAdapterMac, kRelayMac, 0x0800,
                          Ipv4Udp(kRelayIp, kHandshakeAdapterIp, kRelayPort, kRelayMyPort,
                                  SocksRequest(kTunnelGateway, 87, msg)));
        wire_.push_back(frame);
        return kglue::Inject(eth0_->netdev, 0, frame);
    }

    // Both key changes, each message through the relay.
    void KeyChangesThroughRelay() {
        gwsim::KeyMessage m;
        Tick();
        auto sent = FromCore();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(tun_->ReadKeyChange(sent[0], &m));
        ASSERT_EQ(ToCore(tun_->KeyChange(1, data_key_)), 1);
        sent = FromCore();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(tun_->ReadKeyAck(sent[0], &m));
        EXPECT_EQ(m.generation, 1);
        Tick();
        sent = FromCore();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(tun_->ReadKeyChange(sent[0], &m));
        EXPECT_EQ(m.data_key, data_key_);
        ASSERT_EQ(ToCore(tun_->KeyAck(m.generation)), 1);
        ASSERT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON);
    }

    std::vector<Bytes> wire_, host_;
};

TEST_F(RelaySessionTest, KeyChangesKeepAlivesAndAPingTravelThroughTheRelay) {
    OpenThroughRelay();
    KeyChangesThroughRelay();

    // The keep-alive and the gateway's answer to it.
    Tick(90);
    auto sent = FromCore();
    ASSERT_EQ(sent.size(), 1u);
    gwsim::OobMessage oob;
    ASSERT_TRUE(tun_->ReadOob(sent[0], &oob));
    EXPECT_EQ(oob.kind, 0x4000);
    EXPECT_TRUE(client.tunnel_flags & TUNNEL_KEEPALIVE_WAIT);
    EXPECT_EQ(ToCore(tun_->Oob(0x4000, {})), 1);
    EXPECT_EQ(client.tunnel_flags, TUNNEL_PROTECTION_ON);

    // A ping of the host, answered by the peer behind the gateway.
    const Bytes data = {'r', 'e', 'l', 'a', 'y', 'e', 'd', '-', 'p', 'i', 'n', 'g'};
    const Bytes ping = Ipv4Icmp(kHandshakeAdapterIp, kPeer, 8, 0, 0x51510001, data);
    EXPECT_EQ(kglue::Inject(eth0_->netdev, 1, EthernetFrame(kGatewayMac, kAdapterMac, 0x0800, ping)),
              1);
    sent = FromCore();
    ASSERT_EQ(sent.size(), 1u);
    gwsim::DataMessage m;
    ASSERT_TRUE(tun_->ReadData(sent[0], &m));
    ASSERT_EQ(m.peer, (Bytes{0xAC, 0x10, 0, 0x09}));
    Bytes inner = Ipv4Packet(m.protocol, kHandshakeAdapterIp, kPeer, m.payload);
    SetIpv4Header(inner, 64, 0, static_cast<uint16_t>(m.id[0] << 8 | m.id[1]), 0);
    gwsim::InnerPeer peer;
    const auto answers = peer.Answer(inner);
    ASSERT_EQ(answers.size(), 1u) << peer.error();
    gwsim::DataMessage reply;
    reply.peer.assign(answers[0].begin() + 12, answers[0].begin() + 16);
    reply.id.assign(answers[0].begin() + 4, answers[0].begin() + 6);
    reply.protocol = answers[0][9];
    reply.payload.assign(answers[0].begin() + 20, answers[0].end());
    EXPECT_EQ(ToCore(tun_->Data(reply)), 1);
    EXPECT_TRUE(FromCore().empty());
    ASSERT_EQ(host_.size(), 1u);
    const Bytes r(host_[0].begin() + 14, host_[0].end());
    ASSERT_EQ(r.size(), ping.size());
    EXPECT_EQ(LoadBE32(r.data() + 12), kPeer);
    EXPECT_EQ(LoadBE32(r.data() + 16), kHandshakeAdapterIp);
    EXPECT_EQ(InternetChecksum(r.data(), 20), 0);
    EXPECT_EQ(r[20], 0) << "echo reply";
    EXPECT_EQ(InternetChecksum(r.data() + 20, r.size() - 20), 0);
    EXPECT_EQ(Bytes(r.begin() + 24, r.end()), Bytes(ping.begin() + 24, ping.end()));

    // Every datagram both ways, as tshark reads them: sound lengths and
    // checksums, and only the relay's ports.
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    std::vector<kglue::Frame> frames;
    for (const Bytes& b : wire_) {
        kglue::Frame f;
        f.bytes = b;
        frames.push_back(f);
    }
    const std::string pcap = kglue::FileRoot() + "/relay_session.pcap";
    ASSERT_TRUE(kglue::WritePcap(pcap, frames));
    const std::string lengths = TsharkChecked(pcap, "-e frame.len -e ip.len -e udp.length");
    size_t lines = 0, at = 0;
    for (size_t end; (end = lengths.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
        unsigned frame = 0, ip = 0, udp = 0;
        ASSERT_EQ(std::sscanf(lengths.substr(at, end - at).c_str(), "%u,%u,%u", &frame, &ip, &udp), 3);
        EXPECT_EQ(ip, frame - 14);
        EXPECT_EQ(udp, ip - 20);
    }
    EXPECT_EQ(lines, wire_.size());
    EXPECT_EQ(TsharkChecked(pcap, "-Y '!(udp.port == 1081 && udp.port == 41000)' -e frame.number"),
              "");
}

// A relay datagram whose IPv4 header carries 12 bytes of options and whose
// total length is 40: 40 is enough for a bare header, a UDP header and the
// SOCKS header, but here the UDP payload is empty. What follows in the frame
// (a SOCKS header naming the gateway, then data) is not the datagram's and
// must not be read as it, nor its length taken as 8 - 8 - 10.
TEST_F(RelaySessionTest, ARelayDatagramWithIpOptionsAndNoRoomForItsHeadersPassesUnopened) {
    OpenThroughRelay();
    KeyChangesThroughRelay();
    Bytes ip(32, 0x01);  // options: no-operations
    ip[0] = 0x48;
    ip[1] = 0;
    PutBe16(ip, 2, 40);
    PutBe16(ip, 4, 0x7777);
    PutBe16(ip, 6, 0);
    ip[8] = 64;
    ip[9] = 17;
    PutBe16(ip, 10, 0);
    PutBe32(ip, 12, kRelayIp);
    PutBe32(ip, 16, kHandshakeAdapterIp);
    PutBe16(ip, 10, InternetChecksum(ip.data(), 32));
    const Bytes udp = {0x04, 0x39, 0xA0, 0x28, 0x00, 0x08, 0x00, 0x00};  // 1081 -> 41000, no sum
    ip.insert(ip.end(), udp.begin(), udp.end());
    const Bytes trailing = SocksRequest(kTunnelGateway, 87, Bytes(64, 0xEE));
    ip.insert(ip.end(), trailing.begin(), trailing.end());
    const Bytes frame = EthernetFrame(kAdapterMac, kRelayMac, 0x0800, ip);
    kglue::ClearCaptured();
    EXPECT_EQ(kglue::Inject(eth0_->netdev, 0, frame), 0) << "passes as the relay's own traffic";
    EXPECT_TRUE(FromCore().empty());
    EXPECT_EQ(client.state, CLIENT_STATE_CONNECTED);
}

TEST_F(RelaySessionTest, AFreshConfigurationLeavesTheRelay) {
    UpTo(CLIENT_STATE_WAIT_SYNRR);
    ASSERT_EQ(p_UseProxy, 1);
    ASSERT_EQ(p_ProxyState, PROXY_STATE_UDP);
    Config c;
    c.Login("bob").Secret("other");
    EXPECT_EQ(driver_.Configure(c).result, 0);
    EXPECT_EQ(p_UseProxy, 0);
    EXPECT_EQ(p_ProxyState, PROXY_STATE_NONE);
    EXPECT_EQ(ProxyCheckIsProxyIP(kRelayIp), 0);
}

}  // namespace
}  // namespace ktest
