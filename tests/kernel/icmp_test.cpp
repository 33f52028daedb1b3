// ICMP errors about the tunnel's datagrams, the errors the core sends the
// host, and the link-level recognisers.
#include <cstring>

#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_icmp.h"
#include "cli_protocols.h"
#include "ip_path_test.h"
#include "packet_record.h"
#include "tshark.h"

namespace ktest {
namespace {

constexpr uint32_t kRouter = 0xC0A80002;
const Bytes kRouterMac = {0x02, 0, 0, 0, 0, 0x02};

// The tunnel datagram a router quotes, cut to its header and `tail` bytes.
Bytes Quoted(uint32_t src, uint32_t dst, uint16_t sport, size_t tail) {
    // The full datagram is 20 + 8 + 40 = 68 bytes and its header is left as built, so after the
    // cut it still claims 68 bytes while 28 remain for a tail of 8, as in a real ICMP quote. A
    // tail above 48 would pad with zeros instead of cutting.
    Bytes d = Ipv4Udp(src, dst, sport, 87, Bytes(40, 0x71));
    d.resize(20 + tail);
    return d;
}

// `data` is a function rather than bytes, so the quote is built when the test runs and not while
// the static table is initialised.
struct ErrorCase {
    const char* name;
    uint8_t type, code;
    Bytes (*data)();
    int32_t verdict;
};

// As the rows show, -2 needs type 5, or type 11 code 0, quoting 8 bytes from our port to the
// gateway. Another port, reassembly timeout, a shorter quote or an admitted address gives -1. An
// unknown address, or a type other than these two, gives 0. A quote that is missing, below 20
// bytes, wrongly summed or not from us gives 1: 20 quoted bytes yield -1, 19 yield 1.
const ErrorCase kErrors[] = {
    {"RedirectAboutATunnelDatagram", 5, 1, [] { return Quoted(kAdapterIp, kGateway, kLocalPort, 8); }, -2},
    {"TimeExceededInTransit", 11, 0, [] { return Quoted(kAdapterIp, kGateway, kLocalPort, 8); }, -2},
    {"TimeExceededInReassembly", 11, 1, [] { return Quoted(kAdapterIp, kGateway, kLocalPort, 8); }, -1},
    {"FromAnotherUdpPort", 11, 0, [] { return Quoted(kAdapterIp, kGateway, 40001, 8); }, -1},
    {"FewerThan8BytesQuoted", 5, 1, [] { return Quoted(kAdapterIp, kGateway, kLocalPort, 7); }, -1},
    {"AboutAnAdmittedAddress", 11, 0, [] { return Quoted(kAdapterIp, kAdmitted, kLocalPort, 8); }, -1},
    {"AboutAnUnknownAddress", 11, 0, [] { return Quoted(kAdapterIp, kOther, kLocalPort, 8); }, 0},
    {"QuotedSourceIsNotUs", 11, 0, [] { return Quoted(kOther, kGateway, kLocalPort, 8); }, 1},
    {"QuotedHeaderChecksumWrong", 11, 0, [] { Bytes q = Quoted(kAdapterIp, kGateway, kLocalPort, 8); q[10] ^= 1; return q; }, 1},
    {"QuotedHeaderCut", 11, 0, [] { return Quoted(kAdapterIp, kGateway, kLocalPort, 0); }, -1},
    {"QuotedHeaderShort", 11, 0, [] { Bytes q = Quoted(kAdapterIp, kGateway, kLocalPort, 8); q.resize(19); return q; }, 1},
    {"NothingQuoted", 11, 0, [] { return Bytes(); }, 1},
    {"EchoReply", 0, 0, [] { return Bytes(8, 1); }, 0},
    {"Unreachable", 3, 3, [] { return Quoted(kAdapterIp, kGateway, kLocalPort, 8); }, 0},
};

class IcmpErrorTest : public IpPathTest, public ::testing::WithParamInterface<ErrorCase> {};

// Calls ICMPTreatErrorPack directly on a hand-made record instead of injecting the frame, so the
// exact verdict is seen and not just the handler's consumed or passed.
TEST_P(IcmpErrorTest, Verdict) {
    const ErrorCase& c = GetParam();
    Enter(CLIENT_STATE_CONNECTED);
    // The Ethernet source is the router's MAC, which the redirect rows expect to find in
    // `redirect_mac`. The word 0xC0A80003 is the recommended gateway of a redirect; the other
    // types carry it too, where it must have no effect.
    Bytes frame = EthernetFrame(kHostMac, kRouterMac, 0x0800,
                                Ipv4Icmp(kRouter, kAdapterIp, c.type, c.code, 0xC0A80003, c.data()));
    FilterPort* net = entry_->filter.ports[PORT_SIDE_NETWORK];
    IPPacket p = PacketRecord(frame, net, &entry_->filter, -1);
    PacketLock lock;
    EXPECT_EQ(ICMPTreatErrorPack(&p), c.verdict);
    FilterPort* host = entry_->filter.ports[PORT_SIDE_HOST];
    // The message arrives on the network port but is remembered on the host port, because it is
    // towards the host that it is relayed later. The addresses are stored in network byte order,
    // hence the big-endian loads.
    if (c.type == 5 && c.verdict == -2) {
        EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(&host->redirect_router)), kRouter);
        EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(&host->redirect_gateway)), 0xC0A80003u);
        EXPECT_EQ(host->redirect_code, c.code);
        EXPECT_EQ(Bytes(host->redirect_mac, host->redirect_mac + 6), kRouterMac);
    } else {
        // Zero in `redirect_router` means that no redirect is pending. A redirect with only 7
        // quoted bytes has to end here too, not just the other types.
        EXPECT_EQ(host->redirect_router, 0u);
    }
    // The same message on the host side is none of the tunnel's business.
    p.port = host;
    EXPECT_EQ(ICMPTreatErrorPack(&p), 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, IcmpErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs both halves of the relay: the injected redirect is consumed and only remembered, and the
// host's next packet into the tunnel makes the core send the host a redirect about that packet. A
// second packet must not trigger it again.
TEST_F(IpPathTest, ARedirectAboutTheTunnelIsRelayedToTheHostOnce) {
    Enter(CLIENT_STATE_CONNECTED);
    const Bytes redirect =
        Ipv4Icmp(kRouter, kAdapterIp, 5, 1, 0xC0A80003, Quoted(kAdapterIp, kGateway, kLocalPort, 8));
    ASSERT_EQ(kglue::Inject(entry_->netdev, 0, EthernetFrame(kHostMac, kRouterMac, 0x0800, redirect)), 1);
    EXPECT_EQ(Prohibited() + Errors(), 0u) << "taken without counting";

    // Drops what the injection captured, so the frames counted below stem from the host's packet
    // alone.
    kglue::ClearCaptured();
    const Bytes out = Ipv4Udp(kAdapterIp, kAdmitted, 5000, 7000, Bytes(30, 0x33));
    ASSERT_EQ(FromHost(out), 1);
    const auto host = Sent(kglue::Path::Host);
    ASSERT_EQ(host.size(), 1u);
    const Bytes& m = host[0];
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 6), kHostMac);
    EXPECT_EQ(Bytes(m.begin() + 6, m.begin() + 12), kRouterMac);
    EXPECT_EQ(LoadBE32(m.data() + 14 + 12), kRouter);
    EXPECT_EQ(LoadBE32(m.data() + 14 + 16), kAdapterIp);
    // Ethernet 14, IP 20 and ICMP 8 bytes precede the quote. It holds the first 28 bytes of the
    // host's own packet, not the tunnel datagram the router quoted, which the host never sent
    // itself.
    EXPECT_EQ(Bytes(m.begin() + 14 + 28, m.end()), Bytes(out.begin(), out.begin() + 28));
    EXPECT_EQ(Sent(kglue::Path::Wire).size(), 1u) << "the packet itself still goes into the tunnel";
    // Sending the redirect clears the pending mark, and that is why the same packet sent again
    // below brings nothing to the host.
    EXPECT_EQ(entry_->filter.ports[PORT_SIDE_HOST]->redirect_router, 0u);
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    EXPECT_EQ(TsharkChecked(Pcap("redirect", host), "-e icmp.type -e icmp.code -e icmp.redir_gw"),
              "5,1,192.168.0.3\n");

    kglue::ClearCaptured();
    ASSERT_EQ(FromHost(out), 1);
    EXPECT_TRUE(Sent(kglue::Path::Host).empty()) << "relayed once";
}

// `payload` counts every byte behind the IP header, so 100 for UDP means an 8-byte header and 92
// bytes of data. `type`, `code` and `pointer` are what ICMPOutput is asked to send.
struct OutputCase {
    const char* name;
    uint8_t protocol;
    size_t payload;
    uint8_t type, code, pointer;
    uint16_t frag;  // flags and offset of the offending packet
    uint32_t src;
    bool sent;
    const char* tshark;  // icmp.type, icmp.code, icmp.mtu, icmp.pointer
};

// In the echo request row tshark lists the quoted message's fields beside the outer ones: types
// 3,8, then codes 1,0, then an empty MTU and pointer. The fragment row has offset 100 * 8 = 800,
// and the multicast source is 224.0.0.1.
const OutputCase kOutputs[] = {
    {"FragmentationNeeded", 17, 100, 3, 4, 0, 0x4000, kAdapterIp, true, "3,4,1300,"},
    {"HostUnreachable", 17, 100, 3, 1, 0, 0, kAdapterIp, true, "3,1,,"},
    {"TimeExceeded", 17, 100, 11, 0, 0, 0, kAdapterIp, true, "11,0,,"},
    {"ParameterProblem", 17, 100, 12, 0, 9, 0, kAdapterIp, true, "12,0,,9"},
    {"SourceQuench", 17, 100, 4, 0, 0, 0, kAdapterIp, true, "4,0,,"},
    {"FivePayloadBytesQuoted", 50, 5, 3, 0, 0, 0, kAdapterIp, true, "3,0,,"},
    {"EchoRequestMayBeAnswered", 1, 16, 3, 1, 0, 0, kAdapterIp, true, "3,8,1,0,,"},
    {"NotAboutAMulticastSource", 17, 100, 3, 1, 0, 0, 0xE0000001, false, ""},
    {"NotAboutALaterFragment", 17, 100, 3, 1, 0, 0x2000 | 100, kAdapterIp, false, ""},
    {"NotAboutAnIcmpError", 1, 36, 3, 1, 0, 0, kAdapterIp, false, ""},
    {"NotACodeTheCoreSends", 17, 100, 3, 3, 0, 0, kAdapterIp, false, ""},
    {"NotReassemblyTimeExceeded", 17, 100, 11, 1, 0, 0, kAdapterIp, false, ""},
    {"NotEchoReply", 17, 100, 0, 0, 0, 0, kAdapterIp, false, ""},
};

// Checks each message byte by byte where that is simple and collects those sent, so that a single
// tshark run at the end reads them all against the lines gathered in the same order.
TEST_F(IpPathTest, IcmpErrorsToTheHostAsTsharkReadsThem) {
    std::vector<Bytes> sent;
    std::string expected;
    for (const OutputCase& c : kOutputs) {
        SCOPED_TRACE(c.name);
        Bytes packet;
        if (c.protocol == 1) {
            // An echo request, or an unreachable about something else.
            const uint8_t type = c.payload == 16 ? 8 : 3;
            // The builder adds the 8-byte ICMP header itself: 16 leaves 8 data bytes for the echo
            // request, 36 leaves 28 for the unreachable.
            packet = Ipv4Icmp(c.src, kAdmitted, type, 0, 0, Bytes(c.payload - 8, 0x44));
        } else if (c.protocol == 17) {
            packet = Ipv4Udp(c.src, kAdmitted, 5000, 7000, Bytes(c.payload - 8, 0x44));
        } else {
            packet = Ipv4Packet(c.protocol, c.src, kAdmitted, Bytes(c.payload, 0x44));
        }
        SetIpv4Header(packet, 64, 0, 0x2222, c.frag);
        Bytes frame = EthernetFrame(kGwMac, kHostMac, 0x0800, packet);
        IPPacket p = PacketRecord(frame, entry_->filter.ports[PORT_SIDE_HOST], &entry_->filter, -1);
        // The record's flag is set by hand from bit 0x4000 of the header, so that record and
        // packet agree about "don't fragment".
        p.ip_flags = (c.frag & 0x4000) ? IP_FLAG_DONT_FRAGMENT : 0;
        // This limit is what the fragmentation-needed row expects back as the MTU, 1300.
        p.size_limit = 1300;
        kglue::ClearCaptured();
        // Read before the call, since a message that is sent takes this value as its IP
        // identification and advances the counter. A refused one must leave it alone; the cast
        // below lets 0xFFFF wrap to 0.
        const uint16_t id = nexticmpid;
        {
            PacketLock lock;
            ICMPOutput(&p, c.pointer, c.type, c.code);
        }
        const auto host = Sent(kglue::Path::Host);
        ASSERT_EQ(host.size(), c.sent ? 1u : 0u);
        if (!c.sent) {
            EXPECT_EQ(nexticmpid, id);
            continue;
        }
        EXPECT_EQ(nexticmpid, static_cast<uint16_t>(id + 1));
        const Bytes& m = host[0];
        // At most 8 bytes behind the IP header are quoted: 100 gives 28 and a frame of 14 + 28 +
        // 28 = 70 bytes, while 5 gives 25 and a frame of 67.
        const size_t quoted = 20 + std::min<size_t>(c.payload, 8);
        ASSERT_EQ(m.size(), 14 + 28 + quoted);
        EXPECT_EQ(Bytes(m.begin(), m.begin() + 6), kHostMac);
        EXPECT_EQ(LoadBE16(m.data() + 14 + 4), id);
        // The error poses as coming from the address the host tried to reach.
        EXPECT_EQ(LoadBE32(m.data() + 14 + 12), kAdmitted);
        EXPECT_EQ(LoadBE32(m.data() + 14 + 16), c.src);
        // Starts behind the quoted IP header, so only the transport bytes are compared here.
        EXPECT_EQ(Bytes(m.begin() + 14 + 28 + 20, m.end()),
                  Bytes(packet.begin() + 20, packet.begin() + static_cast<long>(quoted)));
        sent.push_back(m);
        expected += std::string(c.tshark) + "\n";
    }
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    EXPECT_EQ(TsharkChecked(Pcap("icmp", sent),
                            "-e icmp.type -e icmp.code -e icmp.mtu -e icmp.pointer"),
              expected);
}

// The script supplies frames with the four expected answers in the order ARP, BOOTP, DHCP,
// EAP-TLS. The truncations pass a smaller length with the same buffer.
TEST(RecogniserTest, ScapysFramesAndTruncations) {
    const nlohmann::json frames = PythonJson("recognisers");
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) {
        const std::string name = f["name"];
        SCOPED_TRACE(name);
        const Bytes b = FromHex(f["frame"]);
        const auto n = static_cast<uint32_t>(b.size());
        EXPECT_EQ(IsArpPacket(b.data(), n), f["expect"][0].get<int>());
        EXPECT_EQ(IsBootpPacket(b.data(), n), f["expect"][1].get<int>());
        EXPECT_EQ(IsDhcpPacket(b.data(), n), f["expect"][2].get<int>());
        EXPECT_EQ(IsEapTlsPacket(b.data(), n), f["expect"][3].get<int>());
        // One byte short of what each recogniser needs: nothing recognised.
        if (n > 0) {
            // ARP over Ethernet needs 14 + 28 = 42 bytes, so 41 is one short. The guard on `n`
            // keeps n - 1 from wrapping for an empty frame, which would claim 41 bytes that are
            // not there.
            EXPECT_EQ(IsArpPacket(b.data(), std::min<uint32_t>(n - 1, 41)), 0);
        }
        if (name == "DhcpDiscover") {
            // Headers and the fixed BOOTP part make 14 + 20 + 8 + 236 = 278 bytes, and DHCP's
            // 4-byte cookie follows. 281 therefore cuts the cookie, 278 is just enough for BOOTP
            // and 277 is not.
            EXPECT_EQ(IsDhcpPacket(b.data(), 14 + 20 + 8 + 236 + 3), 0);
            EXPECT_EQ(IsBootpPacket(b.data(), 14 + 20 + 8 + 236), 1);
            EXPECT_EQ(IsBootpPacket(b.data(), 277), 0);
        }
        if (name == "EapTlsRequest") {
            EXPECT_EQ(IsEapTlsPacket(b.data(), n - 1), 0);
        }
    }
    // A null frame must be turned down even though the length given would suffice.
    EXPECT_EQ(IsArpPacket(nullptr, 60), 0);
}

}  // namespace
}  // namespace ktest
