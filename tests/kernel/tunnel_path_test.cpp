// End to end on a connected tunnel: the host's packets leave only as
// protected datagrams to the gateway's port 87, the gateway simulator opens
// them and hands them to the hosts behind it (gwsim::InnerPeer), and their
// answers come back through the core to the host intact.
#include <algorithm>
#include <cstring>

#include "cli_filt.h"
#include "cli_udp.h"
#include "control_request.h"
#include "inner_peer.h"
#include "ip_path_test.h"
#include "packet_record.h"
#include "tshark.h"

namespace ktest {
namespace {

// The fixture keeps one connected tunnel for a whole test. HostSends and GatewaySends both append
// to wire_, so that CheckWire, called last, can judge the traffic of both directions at once;
// frames a test feeds in by other means are not in it.
class TunnelPathTest : public IpPathTest {
protected:
    void SetUp() override {
        IpPathTest::SetUp();
        Enter(CLIENT_STATE_CONNECTED);
    }

    // A host packet into the tunnel: the inner packets as the gateway opened
    // them, rebuilt with the tunnel address as their source.
    std::vector<Bytes> HostSends(const Bytes& ip) {
        // Whatever was captured earlier has to go first, or old frames would be opened a second
        // time and counted as this packet's.
        kglue::ClearCaptured();
        EXPECT_EQ(FromHost(ip), 1);
        EXPECT_TRUE(Sent(kglue::Path::Host).empty());
        std::vector<Bytes> inner;
        for (const Bytes& w : Sent(kglue::Path::Wire)) {
            wire_.push_back(w);
            // Offsets count the 14-byte Ethernet header: 16 bytes into the IPv4 header is the
            // destination address, and 2 bytes into UDP is the destination port. The fixed 20
            // assumes an outer IP header without options.
            EXPECT_EQ(LoadBE32(w.data() + 14 + 16), kGateway);
            EXPECT_EQ(LoadBE16(w.data() + 14 + 20 + 2), 87);
            const gwsim::DataMessage m = Open(w);
            Bytes p = Ipv4Packet(m.protocol, kAdapterIp, LoadBE32(m.peer.data()), m.payload);
            // The inner identification travels in the message as two bytes, high byte first: {0,
            // 1} becomes 1.
            SetIpv4Header(p, 64, 0, static_cast<uint16_t>(m.id[0] << 8 | m.id[1]), 0);
            inner.push_back(p);
        }
        return inner;
    }

    // The gateway sends an inner packet of the protected network: what the
    // host received.
    Bytes GatewaySends(const Bytes& inner) {
        const Bytes dgram = GatewayDatagram(inner, &counter_);
        // FromNetwork takes the bare IP datagram. The Ethernet header is added just for the copy
        // in wire_, which becomes a pcap of Ethernet frames.
        wire_.push_back(EthernetFrame(kHostMac, kGwMac, 0x0800, dgram));
        kglue::ClearCaptured();
        EXPECT_EQ(FromNetwork(dgram), 1);
        const auto host = Sent(kglue::Path::Host);
        EXPECT_EQ(host.size(), 1u);
        // EXPECT_EQ does not leave the function, so a missing frame must not be indexed; the
        // caller gets an empty packet instead. Otherwise the 14-byte link header is cut off.
        return host.empty() ? Bytes() : Bytes(host[0].begin() + 14, host[0].end());
    }

    // Through the peer and back: the host's packets answered.
    std::vector<Bytes> RoundTrip(const Bytes& ip) {
        std::vector<Bytes> out;
        // One host packet may leave as several inner packets, and each of them may draw several
        // answers. The result holds them in the order in which the peer gave them.
        for (const Bytes& inner : HostSends(ip)) {
            const auto answers = peer_.Answer(inner);
            EXPECT_TRUE(peer_.error().empty()) << peer_.error();
            for (const Bytes& a : answers) {
                out.push_back(GatewaySends(a));
            }
        }
        return out;
    }

    // Every wire frame in a pcap: tshark finds only the tunnel's datagrams.
    void CheckWire(const std::vector<Bytes>& secrets) {
        for (const Bytes& w : wire_) {
            for (const Bytes& s : secrets) {
                // The search looks at one frame at a time, so a secret spread over two frames
                // would go unnoticed: pass short pieces that fit into one segment. An empty secret
                // matches at the start of a frame and fails the check.
                EXPECT_EQ(std::search(w.begin(), w.end(), s.begin(), s.end()), w.end())
                    << "clear text on the wire";
            }
        }
        ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
        const std::string pcap = Pcap("wire", wire_);
        const std::string ports = TsharkChecked(pcap, "-e udp.srcport -e udp.dstport");
        size_t lines = 0;
        // The step past each newline found is what ends the loop; without it, find would return
        // the same position again.
        for (size_t at = 0; (at = ports.find('\n', at)) != std::string::npos; ++at) {
            ++lines;
        }
        EXPECT_EQ(lines, wire_.size());
        // tshark prints the number of each frame that matches the filter, so empty output means
        // that no such frame exists.
        EXPECT_EQ(TsharkChecked(pcap, "-Y 'tcp || icmp || !udp' -e frame.number"), "");
        // A frame has two udp.port values, and the check expects != to mean that neither of them
        // is 87. Read as "one of them differs", the filter would also list tunnel frames whose
        // other port is not 87.
        EXPECT_EQ(TsharkChecked(pcap, "-Y 'udp.port != 87' -e frame.number"), "");
    }

    uint32_t counter_ = 0;
    gwsim::InnerPeer peer_;
    std::vector<Bytes> wire_;
};

TEST_F(TunnelPathTest, APingLeavesOnlyAsATunnelDatagramAndIsAnswered) {
    const Bytes data = {'p', 'i', 'n', 'g', '-', 'p', 'a', 'y', 'l', 'o', 'a', 'd', '-', '0', '1'};
    // Type 8, code 0 is an echo request; the 32-bit word after the checksum holds identifier
    // 0x1234 and sequence number 1.
    const Bytes ping = Ipv4Icmp(kAdapterIp, kAdmitted, 8, 0, 0x12340001, data);
    const auto replies = RoundTrip(ping);
    ASSERT_EQ(replies.size(), 1u);
    const Bytes& r = replies[0];
    ASSERT_EQ(r.size(), ping.size());
    EXPECT_EQ(LoadBE32(r.data() + 12), kAdmitted);
    EXPECT_EQ(LoadBE32(r.data() + 16), kAdapterIp);
    // An Internet checksum taken over data that includes its own correct checksum field comes out
    // as 0.
    EXPECT_EQ(InternetChecksum(r.data(), 20), 0);
    EXPECT_EQ(r[20], 0) << "echo reply";
    EXPECT_EQ(InternetChecksum(r.data() + 20, r.size() - 20), 0);
    // The comparison starts at 24, behind the IP header and the ICMP type, code and checksum,
    // which differ in a reply. Identifier, sequence number and data must come back unchanged.
    EXPECT_EQ(Bytes(r.begin() + 24, r.end()), Bytes(ping.begin() + 24, ping.end()));
    CheckWire({data});
}

TEST_F(TunnelPathTest, ATcpExchangeArrivesIntact) {
    Bytes up(2400), down(2500);
    for (size_t i = 0; i < up.size(); ++i) {
        // The period of 23 does not divide the segment size: 1400 % 23 is 20, so the second
        // segment starts with 'U', not 'A', and swapped or lost segments show. The other direction
        // uses small letters.
        up[i] = static_cast<uint8_t>('A' + i % 23);
    }
    for (size_t i = 0; i < down.size(); ++i) {
        down[i] = static_cast<uint8_t>('a' + i % 19);
    }
    peer_.reply = down;
    TcpFields t;
    t.sport = 40100;
    t.dport = 8080;
    t.seq = 1000;

    t.flags = 0x02;
    auto a = RoundTrip(Ipv4Tcp(kAdapterIp, kAdmitted, t, {}));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0][20 + 13], 0x12) << "SYN-ACK";
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kAdmitted, kAdapterIp, 6, a[0].data() + 20,
                                    static_cast<uint32_t>(a[0].size() - 20)),
              0);
    // A SYN takes up one sequence number, so both sides go on one higher: the client's 1000
    // becomes 1001 here.
    uint32_t ack = LoadBE32(a[0].data() + 20 + 4) + 1;
    t.seq += 1;
    t.ack = ack;
    t.flags = 0x10;
    EXPECT_TRUE(RoundTrip(Ipv4Tcp(kAdapterIp, kAdmitted, t, {})).empty());

    // The client's data in two segments, the second with PSH; the peer's
    // answer comes in three.
    Bytes got;
    // With 2400 bytes the loop runs twice: 1400 bytes with a plain ACK (0x10), then 1000 bytes
    // with PSH and ACK (0x18), since 1400 + 1000 reaches the end.
    for (size_t off = 0; off < up.size(); off += 1400) {
        const size_t n = std::min<size_t>(1400, up.size() - off);
        t.flags = off + n == up.size() ? 0x18 : 0x10;
        const auto answers =
            RoundTrip(Ipv4Tcp(kAdapterIp, kAdmitted, t, Bytes(up.begin() + off, up.begin() + off + n)));
        t.seq += static_cast<uint32_t>(n);
        for (const Bytes& r : answers) {
            EXPECT_EQ(IsInvalidUdpTcpChkSum(kAdmitted, kAdapterIp, 6, r.data() + 20,
                                            static_cast<uint32_t>(r.size() - 20)),
                      0);
            // Each answer must start exactly where the bytes collected so far end, so a gap, a
            // repeat or a wrong order fails here and not just in the final comparison.
            EXPECT_EQ(LoadBE32(r.data() + 20 + 4), ack + got.size());
            got.insert(got.end(), r.begin() + 40, r.end());
        }
    }
    EXPECT_EQ(peer_.received(), up);
    EXPECT_EQ(got, down);

    t.ack = ack + static_cast<uint32_t>(got.size());
    t.flags = 0x11;
    a = RoundTrip(Ipv4Tcp(kAdapterIp, kAdmitted, t, {}));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0][20 + 13], 0x11) << "FIN-ACK";
    EXPECT_TRUE(peer_.closed());
    CheckWire({Bytes(up.begin(), up.begin() + 16), Bytes(down.begin(), down.begin() + 16)});
}

TEST_F(TunnelPathTest, TheFirewallClampsCutsDropsAndResets) {
    peer_.reply = {};
    TcpFields t;
    t.sport = 40200;
    t.dport = 8080;
    t.seq = 7000;
    t.flags = 0x02;
    // MSS 1460 and 16 more option bytes: a 40-byte TCP header.
    t.options = {2, 4, 0x05, 0xB4, 4, 2, 8, 10, 1, 2, 3, 4, 0, 0, 0, 0, 1, 3, 3, 7};
    // HostSends is used in place of RoundTrip, so that the SYN can be inspected as the gateway
    // sees it before it is answered.
    const auto opened = HostSends(Ipv4Tcp(kAdapterIp, kAdmitted, t, {}));
    ASSERT_EQ(opened.size(), 1u);
    // The MSS value lies 22 bytes into the TCP header: 20 fixed bytes, then the option's kind and
    // length.
    EXPECT_EQ(LoadBE16(opened[0].data() + 20 + 22), 1406) << "the MSS the gateway sees";
    ASSERT_EQ(peer_.Answer(opened[0]).size(), 1u);
    const Bytes synack = GatewaySends(peer_.Answer(opened[0])[0]);
    ASSERT_FALSE(synack.empty());

    // 3000 data bytes leave as segments of the session's 1406.
    t.options = {};
    t.seq += 1;
    t.ack = LoadBE32(synack.data() + 20 + 4) + 1;
    t.flags = 0x18;
    Bytes data(3000, 'c');
    const auto cut = HostSends(Ipv4Tcp(kAdapterIp, kAdmitted, t, data));
    // 3000 bytes make 1406 + 1406 + 188, so the last packet is 228 bytes long with its two 20-byte
    // headers.
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0].size(), 20u + 20 + 1406);
    EXPECT_EQ(cut[2].size(), 20u + 20 + 3000 - 2 * 1406);

    // An acknowledgment from the tunnel for a connection nobody opened.
    TcpFields stray;
    stray.sport = 9999;
    stray.dport = 40201;
    stray.flags = 0x10;
    const Bytes inner = Ipv4Tcp(kAdmitted, kAdapterIp, stray, {});
    // This message is sealed by hand, because GatewaySends expects one packet to reach the host
    // and here none may.
    gwsim::DataMessage m;
    m.counter = counter_ += 8;
    m.session_id = keys_.session_id;
    m.peer = Be32Bytes(kAdmitted);
    m.id = {0, 1};
    m.protocol = 6;
    m.payload = Bytes(inner.begin() + 20, inner.end());
    kglue::ClearCaptured();
    // The verdict is 1 all the same: the core takes the datagram, and the drop shows only in the
    // empty host path.
    EXPECT_EQ(FromNetwork(Ipv4Udp(kGateway, kAdapterIp, 87, kLocalPort, gwsim::SealData(keys_, m))), 1);
    EXPECT_TRUE(Sent(kglue::Path::Host).empty()) << "dropped";

    // Disconnecting resets the tunnel's connection towards the host, once.
    kglue::ClearCaptured();
    EXPECT_GE(FilterRequest(11, Bytes(8, 0)).ret, 24);
    const auto resets = Sent(kglue::Path::Host);
    // One reset, for port 40200: the stray segment to 40201 must not have left a connection behind
    // that is reset as well.
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0][14 + 20 + 13], 0x14) << "RST, ACK";
    EXPECT_EQ(LoadBE16(resets[0].data() + 14 + 20 + 2), 40200);
    EXPECT_TRUE(Sent(kglue::Path::Wire).empty() ||
                LoadBE16(Sent(kglue::Path::Wire)[0].data() + 14 + 20 + 2) != 9999);
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    TsharkChecked(Pcap("disconnect-reset", resets), "-e tcp.flags");
}

}  // namespace
}  // namespace ktest
