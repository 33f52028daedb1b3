// The filter core's receive handler: link framing per adapter type, the
// EtherType decisions, ARP answers and the non-IP policy with its counters.
#include <cstring>
#include <functional>
#include <string>

#include "cli_client.h"
#include "cli_filt.h"
#include "control_request.h"
#include "kernel_test.h"
#include "tshark.h"

namespace ktest {
namespace {

// The first byte 0x02 marks all three as locally administered unicast addresses. They differ from
// one another, so an expected ARP answer shows exactly whose address went into which field.
const Bytes kHostMac = {0x02, 0, 0, 0, 0, 0x0A};
const Bytes kRouterMac = {0x02, 0, 0, 0, 0, 0x01};
const Bytes kGatewayMac = {0x02, 0x47, 0x57, 0, 0, 0x01};
constexpr uint32_t kHostIp = 0xC0A8010A;
constexpr uint32_t kServerIp = 0x0A0A0001;

// The direction as the receive path takes it, a plain integer; FramesThatCannotBeHandled shows
// that 2 is refused. Received() uses the same values to pick the buffer to look in.
enum GlueDir : int32_t { FromNetwork = 0, FromHost = 1 };

Bytes Packet() {
    return Ipv4Udp(0x0A000001, 0x0A000002, 1000, 2000, Bytes(12, 0x42));
}

// Takes the packet by value, so the caller keeps the good one to compare with. Byte 10 is the high
// byte of the IPv4 header checksum, and an XOR with a nonzero constant is certain to change it.
Bytes WithBadChecksum(Bytes ip) {
    ip[10] ^= 0x5A;
    return ip;
}

// An ARP message of 28 bytes padded to `size`.
Bytes Arp(uint16_t op, const Bytes& sender_mac, uint32_t sender_ip, uint32_t target_ip,
          size_t size = 46) {
    // Hardware type 1 (Ethernet), protocol type 0x0800 (IPv4), the address lengths 6 and 4, then
    // the operation: 1 for a request, 2 for a reply.
    Bytes a = {0x00, 0x01, 0x08, 0x00, 6, 4, static_cast<uint8_t>(op >> 8),
               static_cast<uint8_t>(op)};
    a.insert(a.end(), sender_mac.begin(), sender_mac.end());
    // The shift count must be signed: the loop ends when it steps from 0 to -8.
    for (int s = 24; s >= 0; s -= 8) {
        a.push_back(static_cast<uint8_t>(sender_ip >> s));
    }
    // The target's hardware address stays zero, as it is what a request asks for.
    a.insert(a.end(), 6, 0);
    for (int s = 24; s >= 0; s -= 8) {
        a.push_back(static_cast<uint8_t>(target_ip >> s));
    }
    // This cuts as well as pads. The fields add up to 8 + 6 + 4 + 6 + 4 = 28 bytes, so 46, the
    // smallest Ethernet payload, adds 18 zeros, while 27 removes the last byte of the target
    // address.
    a.resize(size, 0);
    return a;
}

Bytes ArpRequest(uint32_t target) {
    return EthernetFrame(Bytes(6, 0xFF), kHostMac, 0x0806, Arp(1, kHostMac, kHostIp, target));
}

// An IEEE 802.3 frame with an LLC header (not Ethernet II).
Bytes Llc(size_t payload) {
    Bytes f = kRouterMac;
    f.insert(f.end(), kHostMac.begin(), kHostMac.end());
    // The length field counts the 3 LLC bytes and the payload: 40 gives 43, or 0x002B. Keep the
    // sum at 1500 or less; values from 0x0600 up are read as an EtherType, and the frame would no
    // longer be 802.3.
    const uint16_t len = static_cast<uint16_t>(3 + payload);
    f.push_back(static_cast<uint8_t>(len >> 8));
    f.push_back(static_cast<uint8_t>(len));
    f.insert(f.end(), {0x42, 0x42, 0x03});
    f.insert(f.end(), payload, 0x33);
    return f;
}

// The Internet checksum over big-endian 16-bit words. Run over a header that already contains its
// checksum it gives 0 when the header is sound, which is how the framing test uses it. With an odd
// n the last byte is left out.
uint16_t Checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    }
    // One fold may carry again, hence the loop: 0x2FFFE becomes 0xFFFE + 2 = 0x10000, and only the
    // second round brings it down to 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// Fixture for tests that push frames through the loaded module and then look at the verdict, the
// core's frame buffers, the captured output and the client record. It adds no adapter itself,
// since the adapter type decides the link framing and each test picks its own.
class RecvTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
    }
    // Connected over adapter e with a configured server that the host may ask
    // for by ARP.
    void Connect(AdapterListEntry* e) {
        // The connected state is written straight into the record, with no handshake. That is
        // enough for the receive decisions tested here, but no keys are set up by it.
        client.state = CLIENT_STATE_CONNECTED;
        client.cur_adapter = &e->filter;
        std::memcpy(client.gw_mac, kGatewayMac.data(), 6);
        // Both entries go in under the packet lock. Their kinds matter: the verdict table expects
        // an ARP request for the server entry to be answered and one for the gateway entry to
        // pass.
        DrvFilterLock(FILTER_LOCK_PACKET);
        AddNewClient(0xC0A80001, ADDR_KIND_GATEWAY);
        AddNewClient(kServerIp, ADDR_KIND_SERVER);
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    }
    // Reads the buffer the core copied the last frame of that direction into. Call it before
    // injecting another frame the same way, which reuses the buffer; len is not checked against
    // the buffer's size.
    static Bytes Received(GlueDir dir, size_t len) {
        const uint8_t* buf = dir == FromNetwork ? framePORTNET : framePORTTERM;
        return Bytes(buf, buf + len);
    }
};

// ---- verdicts

struct VerdictCase {
    // Becomes the test's name through the generator at the end of the table, so it must be unique
    // and made of letters and digits.
    const char* name;
    uint8_t type;
    GlueDir dir;
    // A function and not the bytes, so the frame, up to 64 KB of it, is built only when its case
    // runs.
    std::function<Bytes()> frame;
    // May be nullptr, which leaves the client as SetUp made it; otherwise it runs after the
    // adapter is added and before the frame goes in.
    std::function<void(RecvTest*, AdapterListEntry*)> setup;
    int32_t verdict;
};

// Connect() is protected in the fixture, and the table's setup functions are not members, so
// ConnectTo() opens it to them.
class RecvVerdictTest : public RecvTest, public ::testing::WithParamInterface<VerdictCase> {
public:
    void ConnectTo(AdapterListEntry* e) { Connect(e); }
};

TEST_P(RecvVerdictTest, Verdict) {
    const VerdictCase& c = GetParam();
    AdapterListEntry* e = AddAdapter("if0", c.type);
    ASSERT_NE(e, nullptr);
    // An empty std::function throws when called, so the cases with a null setup have to be skipped
    // here.
    if (c.setup) {
        c.setup(this, e);
    }
    EXPECT_EQ(kglue::Inject(e->netdev, c.dir, c.frame()), c.verdict);
}

// The downcast holds only because the setups are run from the parameterized test, whose fixture is
// a RecvVerdictTest. Calling this with a plain RecvTest would be undefined behaviour.
void ConnectedSetup(RecvTest* t, AdapterListEntry* e) {
    static_cast<RecvVerdictTest*>(t)->ConnectTo(e);
}

// The addresses run from host to router whichever way the frame is injected; the direction comes
// from the GlueDir argument alone.
Bytes Eth(uint16_t type, const Bytes& payload) {
    return EthernetFrame(kRouterMac, kHostMac, type, payload);
}

// Neighbouring cases mostly differ in one condition, so a failure points at the rule. The size
// pair subtracts the 14-byte link header to land exactly on 65557 bytes (taken) and 65556
// (passed). The ARP cases start from the one that is answered and change the connection,
// direction, target, operation or length, one at a time.
INSTANTIATE_TEST_SUITE_P(
    Frames, RecvVerdictTest,
    ::testing::Values(
        VerdictCase{"Ipv4Passes", AD_TYPE_ETHERNET, FromNetwork, [] { return Eth(0x0800, Packet()); },
                    nullptr, RECV_PASS},
        VerdictCase{"EthernetShorterThanItsHeader", AD_TYPE_ETHERNET, FromNetwork,
                    [] { return Bytes(13, 1); }, nullptr, RECV_TAKEN},
        VerdictCase{"FrameOf65557BytesIsDropped", AD_TYPE_ETHERNET, FromNetwork,
                    [] { return Eth(0x0800, Bytes(65557 - 14, 0)); }, nullptr, RECV_TAKEN},
        VerdictCase{"FrameOf65556BytesIsHandled", AD_TYPE_ETHERNET, FromNetwork,
                    [] { return Eth(0x0800, Bytes(65556 - 14, 0)); }, nullptr, RECV_PASS},
        VerdictCase{"Ipv6IsDropped", AD_TYPE_ETHERNET, FromNetwork,
                    [] { return Eth(0x86DD, Bytes(40, 0x60)); }, nullptr, RECV_TAKEN},
        VerdictCase{"EapolPasses", AD_TYPE_ETHERNET, FromHost,
                    [] { return Eth(0x888E, Bytes(4, 1)); }, nullptr, RECV_PASS},
        VerdictCase{"RarpPasses", AD_TYPE_ETHERNET, FromNetwork,
                    [] { return Eth(0x8035, Bytes(28, 0)); }, nullptr, RECV_PASS},
        VerdictCase{"ArpIdlePasses", AD_TYPE_ETHERNET, FromHost,
                    [] { return ArpRequest(kServerIp); }, nullptr, RECV_PASS},
        VerdictCase{"ArpFromTheNetworkPasses", AD_TYPE_ETHERNET, FromNetwork,
                    [] { return ArpRequest(kServerIp); }, ConnectedSetup, RECV_PASS},
        VerdictCase{"ArpForAServerIsAnswered", AD_TYPE_ETHERNET, FromHost,
                    [] { return ArpRequest(kServerIp); }, ConnectedSetup, RECV_TAKEN},
        VerdictCase{"ArpForTheGatewayIsNot", AD_TYPE_ETHERNET, FromHost,
                    [] { return ArpRequest(0xC0A80001); }, ConnectedSetup, RECV_PASS},
        VerdictCase{"ArpForAnUnknownAddressIsNot", AD_TYPE_ETHERNET, FromHost,
                    [] { return ArpRequest(0x0A0A0002); }, ConnectedSetup, RECV_PASS},
        VerdictCase{"ArpReplyIsNotAnswered", AD_TYPE_ETHERNET, FromHost,
                    [] {
                        // Operation 2 with the same server address as the answered request: being
                        // a reply is what lets it through.
                        return EthernetFrame(kRouterMac, kHostMac, 0x0806,
                                             Arp(2, kHostMac, kHostIp, kServerIp));
                    },
                    ConnectedSetup, RECV_PASS},
        VerdictCase{"ShortArpIsNotAnswered", AD_TYPE_ETHERNET, FromHost,
                    [] {
                        // 27 bytes, one short of a whole ARP message, so the target address lacks
                        // its last octet.
                        return EthernetFrame(Bytes(6, 0xFF), kHostMac, 0x0806,
                                             Arp(1, kHostMac, kHostIp, kServerIp, 27));
                    },
                    ConnectedSetup, RECV_PASS},
        VerdictCase{"NonIpPassesWithBit0Clear", AD_TYPE_ETHERNET, FromNetwork,
                    [] { return Llc(40); }, nullptr, RECV_PASS},
        VerdictCase{"NonIpIsRefusedWithBit0Set", AD_TYPE_ETHERNET, FromNetwork,
                    [] { return Llc(40); },
                    [](RecvTest*, AdapterListEntry*) { client.filter_mode_in = 1; }, RECV_TAKEN},
        VerdictCase{"UnknownEtherTypeFollowsThePolicy", AD_TYPE_ETHERNET, FromHost,
                    [] { return Eth(0x1234, Bytes(30, 0)); },
                    [](RecvTest*, AdapterListEntry*) { client.filter_mode_in = 1; }, RECV_TAKEN},
        VerdictCase{"TheTunnelAdapterUsesTheOutwardMode", AD_TYPE_ETHERNET, FromHost,
                    [] { return Eth(0x1234, Bytes(30, 0)); },
                    [](RecvTest* t, AdapterListEntry* e) {
                        // Connecting makes this adapter the tunnel's. The two modes are then set
                        // to opposite values: the inward one would refuse the frame, as in the
                        // case before, so a pass shows that the outward one was consulted.
                        ConnectedSetup(t, e);
                        client.filter_mode_in = 1;
                        client.filter_mode_out = 0;
                    },
                    RECV_PASS},
        VerdictCase{"RawIp", AD_TYPE_RAWIP, FromNetwork, [] { return Packet(); }, nullptr,
                    RECV_PASS},
        VerdictCase{"PppIpv4", AD_TYPE_PPP, FromNetwork,
                    [] {
                        // 0x0021 is the PPP protocol number of IPv4; the packet follows it
                        // directly, with no address and control bytes in front.
                        Bytes f = {0x00, 0x21};
                        const Bytes p = Packet();
                        f.insert(f.end(), p.begin(), p.end());
                        return f;
                    },
                    nullptr, RECV_PASS},
        VerdictCase{"PppOtherProtocolPasses", AD_TYPE_PPP, FromNetwork,
                    [] { return Bytes{0xC0, 0x21, 0x01, 0x01, 0x00, 0x04}; },
                    [](RecvTest*, AdapterListEntry*) { client.filter_mode_in = 1; }, RECV_PASS},
        VerdictCase{"PppOneBytePasses", AD_TYPE_PPP, FromNetwork, [] { return Bytes{0x00}; },
                    nullptr, RECV_PASS},
        VerdictCase{"EtherTypeOnlyIpv6IsDropped", AD_TYPE_ETHERTYPE, FromHost,
                    [] { return Bytes{0x86, 0xDD, 0x60, 0, 0, 0}; }, nullptr, RECV_TAKEN},
        VerdictCase{"EtherTypeOnlyTooShort", AD_TYPE_ETHERTYPE, FromHost,
                    [] { return Bytes{0x08}; }, nullptr, RECV_TAKEN},
        VerdictCase{"OtherAdapterTypesPassUnchanged", 7, FromHost,
                    [] { return Eth(0x86DD, Bytes(40, 0x60)); }, nullptr, RECV_PASS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecvTest, FramesThatCannotBeHandled) {
    AdapterListEntry* e = AddAdapter("eth0");
    const Bytes frame = Eth(0x0800, Packet());
    // The handler is called directly here, since a null filter, direction 2 and a wrong length are
    // arguments to the handler itself. The buffer then belongs to the test, which reuses it for
    // all three calls and frees it.
    KernNetBuf* nb = kglue::MakeNetBuf(e->netdev, frame);
    EXPECT_EQ(RecvHandler(nullptr, 0, nb, static_cast<uint32_t>(frame.size())), RECV_NOT_HANDLED);
    EXPECT_EQ(RecvHandler(&e->filter, 2, nb, static_cast<uint32_t>(frame.size())),
              RECV_NOT_HANDLED);
    EXPECT_EQ(RecvHandler(&e->filter, 0, nb, static_cast<uint32_t>(frame.size()) + 1),
              RECV_NOT_HANDLED)
        << "the buffer is not as long as said";
    KERN_netbuf_free(nb);
    kglue::FailNetBufGetData(true);
    EXPECT_EQ(kglue::Inject(e->netdev, FromHost, frame), RECV_NOT_HANDLED);
    // Switched back so that later reads of packet data work again.
    kglue::FailNetBufGetData(false);
}

TEST_F(RecvTest, ATooLongFrameIsNotCopied) {
    AdapterListEntry* e = AddAdapter("eth0");
    // A marker no part of the frame contains: it starts with the router's address and is zeros
    // after the link header. Any copy to the front of the buffer would show within these 64 bytes.
    std::memset(framePORTNET, 0x99, 64);
    EXPECT_EQ(kglue::Inject(e->netdev, FromNetwork, Eth(0x0800, Bytes(65557 - 14, 0))), RECV_TAKEN);
    EXPECT_EQ(Received(FromNetwork, 64), Bytes(64, 0x99));
}

TEST_F(RecvTest, LinkFramingBecomesEthernetWithACorrectHeaderChecksum) {
    AdapterListEntry* raw = AddAdapter("tun0", AD_TYPE_RAWIP);
    AdapterListEntry* ppp = AddAdapter("ppp0", AD_TYPE_PPP);
    AdapterListEntry* ety = AddAdapter("ety0", AD_TYPE_ETHERTYPE);
    const Bytes good = Packet();
    const Bytes bad = WithBadChecksum(good);
    auto Framed = [](const char* macs, const Bytes& ip) {
        // Takes the 12 characters as two 6-byte addresses, destination then source; the literal's
        // terminating NUL is left out.
        Bytes f(macs, macs + 12);
        f.insert(f.end(), {0x08, 0x00});
        f.insert(f.end(), ip.begin(), ip.end());
        return f;
    };

    ASSERT_EQ(kglue::Inject(raw->netdev, FromNetwork, bad), RECV_PASS);
    // Copied out at once, because the next two injections come from the same direction and
    // overwrite the buffer.
    const Bytes raw_frame = Received(FromNetwork, 14 + good.size());
    // The packet went in with a damaged checksum and is compared with the good one, so equality
    // means the core recomputed it. The line below confirms this without relying on Ipv4Udp().
    EXPECT_EQ(raw_frame, Framed("EIPMACEIPMAC", good));
    EXPECT_EQ(Checksum(raw_frame.data() + 14, 20), 0);

    Bytes ppp_in = {0x00, 0x21};
    ppp_in.insert(ppp_in.end(), bad.begin(), bad.end());
    ASSERT_EQ(kglue::Inject(ppp->netdev, FromNetwork, ppp_in), RECV_PASS);
    const Bytes ppp_frame = Received(FromNetwork, 14 + good.size());
    EXPECT_EQ(ppp_frame, Framed("PPPMACPPPMAC", good));

    // This link header is the bare EtherType, two bytes without addresses. The packet is sound
    // here, so the case shows that a correct checksum stays correct.
    Bytes ety_in = {0x08, 0x00};
    ety_in.insert(ety_in.end(), good.begin(), good.end());
    ASSERT_EQ(kglue::Inject(ety->netdev, FromNetwork, ety_in), RECV_PASS);
    const Bytes ety_frame = Received(FromNetwork, 14 + good.size());
    EXPECT_EQ(ety_frame, Framed("NOMACSNOMACS", good));

    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    std::vector<kglue::Frame> frames(3);
    frames[0].bytes = raw_frame;
    frames[1].bytes = ppp_frame;
    frames[2].bytes = ety_frame;
    const std::string pcap = kglue::FileRoot() + "/rebuilt.pcap";
    ASSERT_TRUE(kglue::WritePcap(pcap, frames));
    // The source addresses are the second halves of the placeholder texts in ASCII: EIPMAC is
    // 45:49:50:4d:41:43, PPPMAC 50:50:50:4d:41:43 and NOMACS 4e:4f:4d:41:43:53.
    EXPECT_EQ(TsharkChecked(pcap, "-e eth.src -e ip.src -e ip.dst -e udp.dstport"),
              "45:49:50:4d:41:43,10.0.0.1,10.0.0.2,2000\n"
              "50:50:50:4d:41:43,10.0.0.1,10.0.0.2,2000\n"
              "4e:4f:4d:41:43:53,10.0.0.1,10.0.0.2,2000\n");
}

TEST_F(RecvTest, ArpAnswerCarriesTheGatewaysMacForTheServer) {
    AdapterListEntry* e = AddAdapter("eth0");
    Connect(e);
    const Bytes request = ArpRequest(kServerIp);
    ASSERT_EQ(kglue::Inject(e->netdev, FromHost, request), RECV_TAKEN);
    ASSERT_EQ(kglue::CapturedCount(), 1u);
    const kglue::Frame answer = kglue::Captured()[0];
    // The answer goes up to the host on the adapter that asked, not out to the network.
    EXPECT_EQ(answer.path, kglue::Path::Host);
    EXPECT_EQ(answer.device, e->netdev);

    // Written byte by byte rather than with Arp(), with sender and target swapped: the gateway's
    // hardware address stands beside the server's IP address, so the host will send the server's
    // traffic to the gateway.
    Bytes expected = kHostMac;
    expected.insert(expected.end(), kGatewayMac.begin(), kGatewayMac.end());
    expected.insert(expected.end(), {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02});
    expected.insert(expected.end(), kGatewayMac.begin(), kGatewayMac.end());
    expected.insert(expected.end(), {0x0A, 0x0A, 0x00, 0x01});  // the server's address
    expected.insert(expected.end(), kHostMac.begin(), kHostMac.end());
    expected.insert(expected.end(), {0xC0, 0xA8, 0x01, 0x0A});
    // The answer is as long as the request, with zeros after the 28 ARP bytes.
    expected.resize(request.size(), 0);
    EXPECT_EQ(answer.bytes, expected);
    EXPECT_NE(Received(FromHost, request.size()), request) << "the host copy is scrubbed";

    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    const std::string pcap = kglue::FileRoot() + "/arp.pcap";
    ASSERT_TRUE(kglue::WritePcap(pcap, kglue::Captured()));
    EXPECT_EQ(TsharkChecked(pcap, "-e arp.opcode -e arp.src.hw_mac -e arp.src.proto_ipv4 "
                                  "-e arp.dst.hw_mac -e arp.dst.proto_ipv4"),
              "2,02:47:57:00:00:01,10.10.0.1,02:00:00:00:00:0a,192.168.1.10\n");
}

TEST_F(RecvTest, HostFramesTheCoreTakesAreScrubbed) {
    AdapterListEntry* e = AddAdapter("eth0");
    const Bytes v6 = Eth(0x86DD, Bytes(40, 0x60));
    ASSERT_EQ(kglue::Inject(e->netdev, FromHost, v6), RECV_TAKEN);
    // Shows only that the buffer no longer holds the frame, not what it was overwritten with.
    EXPECT_NE(Received(FromHost, v6.size()), v6);
    ASSERT_EQ(kglue::Inject(e->netdev, FromNetwork, v6), RECV_TAKEN);
    EXPECT_EQ(Received(FromNetwork, v6.size()), v6) << "network copies hold no plaintext";
}

TEST_F(RecvTest, NonIpTrafficCountsInEntryZero) {
    AdapterListEntry* e = AddAdapter("eth0");
    const Bytes frame = Llc(40);  // 17-byte link header
    ASSERT_EQ(kglue::Inject(e->netdev, FromNetwork, frame), RECV_PASS);
    ASSERT_EQ(kglue::Inject(e->netdev, FromHost, frame), RECV_PASS);
    // Points into the live record, so the checks after the second round read the updated counters.
    const uint64_t* c = client.stats[0].counters;
    // Only what follows the link header counts: the frame has 14 + 3 + 40 = 57 bytes, and 57 - 17
    // leaves 40.
    const uint64_t bytes = frame.size() - 17;
    EXPECT_EQ(c[STAT_RECVPACKS1], 1u);
    EXPECT_EQ(c[STAT_BYTESIN1], bytes);
    EXPECT_EQ(c[STAT_BYTESOUT0], bytes);
    EXPECT_EQ(c[STAT_RECVPACKS0], 1u);
    EXPECT_EQ(c[STAT_BYTESIN0], bytes);
    EXPECT_EQ(c[STAT_BYTESOUT1], bytes);

    // Bit 0 now refuses both frames. Each adds to an error counter, and the received count staying
    // at 1 shows that a refused frame is not also counted as received.
    client.filter_mode_in = 1;
    ASSERT_EQ(kglue::Inject(e->netdev, FromNetwork, frame), RECV_TAKEN);
    ASSERT_EQ(kglue::Inject(e->netdev, FromHost, frame), RECV_TAKEN);
    EXPECT_EQ(c[STAT_ERRPACKS1], 1u);
    EXPECT_EQ(c[STAT_ERRPACKS0], 1u);
    EXPECT_EQ(c[STAT_RECVPACKS1], 1u);
}

}  // namespace
}  // namespace ktest
