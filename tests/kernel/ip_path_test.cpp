// The IP path as the receive handler drives it: decisions by side, tunnel
// state and address kind; reassembly; fragmenting, MSS clamping and the
// cutting of TCP segments into the tunnel.
#include "ip_path_test.h"

#include <algorithm>
#include <cstring>

#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_iptcp.h"
#include "cli_udp.h"
#include "firewall.h"
#include "gateway_sim.h"
#include "packet_record.h"
#include "test_support.h"
#include "tshark.h"

namespace ktest {

// The base fixture comes first, then the module, then the adapter whose receive handler the
// injected frames run through. `mtu_` is read here, so a derived fixture has to set it in its
// constructor. The client is left as loaded; a test that needs a tunnel state calls Enter itself.
void IpPathTest::SetUp() {
    KernelTest::SetUp();
    LoadModule();
    entry_ = BindTestAdapter("eth0", AD_TYPE_ETHERNET, &RecvHandler, kHostMac, mtu_);
    ASSERT_NE(entry_, nullptr);
}

void IpPathTest::TearDown() {
    // gtest runs TearDown even when an assertion in SetUp failed, so the adapter may never have
    // been bound.
    if (entry_) {
        UnbindTestAdapter(entry_);
    }
    // A global that a test here sets to 0x28. Left in place, it would change the TOS that later
    // tests see in rewritten handshake answers.
    FLT_IPH_TOS = 0;
    KernelTest::TearDown();
}

// Puts the core into a tunnel state without a handshake. It takes the packet lock itself, so tests
// call it before opening their own lock scope. Every state gets the gateway, one admitted address
// and the local port; only the connected state also gets keys and learned addresses.
void IpPathTest::Enter(uint8_t state) {
    PacketLock lock;
    client.state = state;
    StoreLE32(client.config + CFG_GATEWAY, kGateway);
    StoreLE32(client.config + CFG_MAGIC, gwsim::kMagic);
    AddNewClient(kGateway, ADDR_KIND_GATEWAY);
    AddNewClient(kAdmitted, ADDR_KIND_ADMITTED);
    client.local_port = kLocalPort;
    // Stopping here leaves the adapter, its address and both MACs unset, which lets the handshake
    // test see the core learn them from traffic.
    if (state != CLIENT_STATE_CONNECTED) {
        return;
    }
    keys_.base_key = Bytes(32, 0);
    keys_.data_key = Bytes(32, 0);
    keys_.client_nonce = Bytes(16, 0);
    keys_.gw_nonce = Bytes(16, 0);
    // The four values follow different patterns, for example base_key[1] = 6 and data_key[1] =
    // 0x3D, so a key or nonce used in place of another does not go unnoticed.
    for (int i = 0; i < 32; ++i) {
        keys_.base_key[i] = static_cast<uint8_t>(5 * i + 1);
        keys_.data_key[i] = static_cast<uint8_t>(0x3C ^ i);
    }
    for (int i = 0; i < 16; ++i) {
        keys_.client_nonce[i] = static_cast<uint8_t>(0x20 + i);
        keys_.gw_nonce[i] = static_cast<uint8_t>(0x90 + i);
    }
    keys_.session_id = 0x5e55101d;
    keys_.mgm = true;
    client.tunnel_flags = TUNNEL_PROTECTION_ON;
    client.cur_adapter = &entry_->filter;
    client.proto_flags = PROTO_MGM;
    // From here the core receives what `keys_` holds. The two copies must stay equal, because Open
    // and GatewayDatagram play the gateway with `keys_`.
    client.session_id = keys_.session_id;
    std::memcpy(client.base_key, keys_.base_key.data(), 32);
    // One data key serves both directions, so the same `keys_` can open what the core sends and
    // seal what it receives.
    std::memcpy(client.send_data_key, keys_.data_key.data(), 32);
    std::memcpy(client.recv_data_key, keys_.data_key.data(), 32);
    std::memcpy(client.client_nonce, keys_.client_nonce.data(), 16);
    std::memcpy(client.gw_nonce, keys_.gw_nonce.data(), 16);
    std::memcpy(client.adapter_mac, kHostMac.data(), 6);
    std::memcpy(client.gw_mac, kGwMac.data(), 6);
    client.adapter_ip = kAdapterIp;
    // Done last and under the same lock, so the new session starts with a fresh replay window.
    GuardResetReplayWindow();
}

// The 0 selects the network side, and the MACs run from gateway to host to match. The result is
// the receive handler's answer: 1 when the core took the packet, 0 when it lets it pass.
int32_t IpPathTest::FromNetwork(const Bytes& ip) {
    return kglue::Inject(entry_->netdev, 0, EthernetFrame(kHostMac, kGwMac, 0x0800, ip));
}

// Mirror of FromNetwork: side 1, with the host's MAC as the source, which is where the core learns
// its own adapter's MAC during a handshake.
int32_t IpPathTest::FromHost(const Bytes& ip) {
    return kglue::Inject(entry_->netdev, 1, EthernetFrame(kGwMac, kHostMac, 0x0800, ip));
}

// Runs the queue check before reading the captures, so the list is taken after it. Nothing is
// cleared: a second call returns the same frames again unless ClearCaptured came between.
std::vector<Bytes> IpPathTest::Sent(kglue::Path path) {
    Zorv_net_inputoutput_CheckQueue();
    std::vector<Bytes> out;
    for (const auto& f : kglue::Captured()) {
        if (f.path == path) {
            out.push_back(f.bytes);
        }
    }
    return out;
}

// Adds both error counters of stats[1], so a test need not know which of the two the core chose.
// Prohibited does the same for stats[0].
uint64_t IpPathTest::Errors() {
    const uint64_t* c = client.stats[1].counters;
    return c[STAT_ERRPACKS0] + c[STAT_ERRPACKS1];
}

uint64_t IpPathTest::Prohibited() {
    const uint64_t* c = client.stats[0].counters;
    return c[STAT_ERRPACKS0] + c[STAT_ERRPACKS1];
}

// Only the bytes of each frame are filled in; path and other fields keep their defaults. The
// result is the file's path, ready for tshark, and an equal name within one file root means the
// same file.
std::string IpPathTest::Pcap(const std::string& name, const std::vector<Bytes>& frames) {
    std::vector<kglue::Frame> fs;
    for (const auto& b : frames) {
        kglue::Frame f;
        f.bytes = b;
        fs.push_back(f);
    }
    const std::string path = kglue::FileRoot() + "/" + name + ".pcap";
    EXPECT_TRUE(kglue::WritePcap(path, fs));
    return path;
}

// Takes a whole captured frame, steps over Ethernet, the IP header by its own length field and the
// 8-byte UDP header, and opens the rest with the test's keys. EXPECT is used because gtest's
// ASSERT macros cannot stand in a function that returns a value.
gwsim::DataMessage IpPathTest::Open(const Bytes& frame) {
    gwsim::DataMessage m;
    EXPECT_GE(frame.size(), 14u + 20 + 8);
    const size_t hl = (frame[14] & 0x0F) * 4u;
    const Bytes msg(frame.begin() + 14 + hl + 8, frame.end());
    EXPECT_TRUE(gwsim::OpenData(keys_, msg, &m));
    return m;
}

// Turns a plain inner packet into the sealed datagram a gateway would send. The inner header must
// be 20 bytes without options, as the payload is taken from offset 20. Only source, identification
// and protocol survive from that header.
Bytes IpPathTest::GatewayDatagram(const Bytes& inner, uint32_t* counter) const {
    gwsim::DataMessage m;
    // The message carries the counter as it stands; afterwards the caller's copy advances by the
    // number of 16-byte blocks, rounded up. A 40-byte payload gives (26 + 40 + 15) / 16 = 5.
    m.counter = *counter;
    m.session_id = keys_.session_id;
    m.peer = Bytes(inner.begin() + 12, inner.begin() + 16);
    m.id = Bytes(inner.begin() + 4, inner.begin() + 6);
    m.protocol = inner[9];
    m.payload = Bytes(inner.begin() + 20, inner.end());
    *counter += static_cast<uint32_t>((26 + m.payload.size() + 15) / 16);
    return Ipv4Udp(kGateway, kAdapterIp, 87, kLocalPort, gwsim::SealData(keys_, m));
}

// `args` is appended to a command line, so it has to be plain words. A failing script is reported
// with its arguments; output that is not JSON makes the parser throw.
nlohmann::json PythonJson(const std::string& args) {
    int status = 0;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_SYSTEM_PYTHON " " ZORV_KERNEL_TEST_DIR "/ip_frames.py ") + args, &status);
    EXPECT_EQ(status, 0) << args;
    return nlohmann::json::parse(out);
}

// Reads digits in pairs and ignores an odd last one, so "abc" gives the single byte 0xAB.
// Characters that are not hex digits at the start of a pair make std::stoi throw.
Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return b;
}

// Most significant byte first, as addresses stand in a packet: 0xC0A80003 becomes C0 A8 00 03.
Bytes Be32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

namespace {

// ---------------------------------------------------------------- decisions

enum Side { kNet, kHost };

// One packet from one side in one tunnel state, with everything that may be observed afterwards.
// `open_mode` comes last with a default so that nearly all rows can leave it out.
struct DecisionCase {
    const char* name;
    Side side;
    uint8_t state;
    Bytes (*packet)();
    uint32_t verdict;
    size_t wire;  // frames the core sent to the network
    size_t host;  // and to the host
    uint64_t errors;
    uint64_t prohibited;
    bool open_mode = false;
};

Bytes Udp(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, size_t n = 16) {
    return Ipv4Udp(src, dst, sport, dport, Bytes(n, 0x5A));
}

// The field has to be zero while the sum is taken, and the sum covers the header by its own
// length, options included. Works on a copy, so the caller's packet keeps its old checksum.
Bytes WithChecksum(Bytes p) {
    p[10] = p[11] = 0;
    const uint16_t s = InternetChecksum(p.data(), (p[0] & 0x0F) * 4u);
    p[10] = static_cast<uint8_t>(s >> 8);
    p[11] = static_cast<uint8_t>(s);
    return p;
}

// 158 data bytes make a 186-byte packet in a 200-byte frame, while the header claims 1500. The
// checksum is mended so that the length is the only thing wrong.
Bytes ClaimsMore() {
    Bytes p = Udp(kOther, kAdmitted, 5000, 53, 200 - 14 - 28);
    p[2] = 1500 >> 8;
    p[3] = 1500 & 0xFF;
    return WithChecksum(p);
}

// The same mismatch for a gateway datagram. Mending the checksum matters here, since the network
// side drops a bad header checksum without counting it, and the row expects one error.
Bytes ClaimsMoreInbound() {
    Bytes p = Udp(kGateway, kAdapterIp, 87, kLocalPort, 200 - 14 - 28);
    p[2] = 1500 >> 8;
    p[3] = 1500 & 0xFF;
    return WithChecksum(p);
}

// The packet with `n` bytes of IP options (no-operations) after its 20-byte
// header and its total length set to `total` (0: the bytes it has).
Bytes WithOptions(const Bytes& packet, size_t n, uint16_t total = 0) {
    Bytes p(packet.begin(), packet.begin() + 20);
    p.insert(p.end(), n, 0x01);
    p.insert(p.end(), packet.begin() + 20, packet.end());
    // The low nibble counts 4-byte words, so `n` must be a multiple of 4 and at most 40: 12 option
    // bytes give 32 / 4 = 8 and the first byte 0x48.
    p[0] = static_cast<uint8_t>(0x40 | (20 + n) / 4);
    const uint16_t t = total ? total : static_cast<uint16_t>(p.size());
    p[2] = static_cast<uint8_t>(t >> 8);
    p[3] = static_cast<uint8_t>(t);
    return WithChecksum(p);
}

// Changes only what the header claims and leaves the bytes alone, which makes header and frame
// disagree under a valid checksum.
Bytes WithTotal(Bytes p, uint16_t total) {
    p[2] = static_cast<uint8_t>(total >> 8);
    p[3] = static_cast<uint8_t>(total);
    return WithChecksum(p);
}

// The fixed identification 0x1234 makes two calls differ only in TOS and checksum, so a test can
// build the rewritten packet it expects and compare it whole.
Bytes HandshakeAnswer(uint8_t tos) {
    Bytes p = Udp(kGateway, kAdapterIp, 87, kLocalPort);
    SetIpv4Header(p, 64, tos, 0x1234, 0);
    return p;
}

// After the packet come verdict, frames to the wire, frames to the host, errors and prohibited. A
// dropped packet often counts nowhere, and the zeros assert that as well. In the last row the
// offset is 0x1FFF * 8 = 65528, and the 48 bytes behind the header end at 65576, past what an IP
// datagram can hold.
const DecisionCase kDecisions[] = {
    {"Runt", kNet, 0, [] { return Bytes(19, 0x45); }, IP_CONSUMED, 0, 0, 0, 0},
    {"Version6", kNet, 7, [] { Bytes p = Udp(kGateway, kAdapterIp, 87, kLocalPort); p[0] = 0x65; return p; },
     IP_PASS, 0, 0, 0, 0},
    {"HeaderBelow20", kNet, 0, [] { Bytes p = Udp(kOther, kAdapterIp, 1, 2); p[0] = 0x44; return p; },
     IP_CONSUMED, 0, 0, 0, 0},
    {"HeaderBeyondTheFrame", kHost, 0, [] { Bytes p = Udp(kAdapterIp, kOther, 1, 2, 0); p[0] = 0x4F; return p; },
     IP_CONSUMED, 0, 0, 0, 0},
    {"NetworkSideBadHeaderChecksum", kNet, 0, [] { Bytes p = Udp(kOther, kAdapterIp, 1, 2); p[10] ^= 1; return p; },
     IP_CONSUMED, 0, 0, 0, 0},
    {"HostSideHeaderChecksumNotJudged", kHost, 0, [] { Bytes p = Udp(kAdapterIp, kOther, 1, 2); p[10] ^= 1; return p; },
     IP_PASS, 0, 0, 0, 0},
    {"HostSideTotalLengthZero", kHost, 0, [] { Bytes p = Udp(kAdapterIp, kOther, 1, 2); p[2] = p[3] = 0; return p; },
     IP_PASS, 0, 0, 0, 0},
    {"ShortUdp", kNet, 0, [] { Bytes p = Udp(kOther, kAdapterIp, 1, 2, 0); p.resize(24); p[3] = 24; return WithChecksum(p); },
     IP_CONSUMED, 0, 0, 0, 0},
    {"ShortTcp", kHost, 7, [] { return Ipv4Packet(6, kAdapterIp, kAdmitted, Bytes(19, 0)); },
     IP_CONSUMED, 0, 0, 0, 0},
    {"HostPacketLongerThanItsFrame", kHost, 7, ClaimsMore, IP_CONSUMED, 0, 0, 1, 0},
    {"NetworkPacketLongerThanItsFrame", kNet, 7, ClaimsMoreInbound, IP_CONSUMED, 0, 0, 1, 0},
    {"UnknownSourceLocalFilter", kNet, 7, [] { return Udp(kOther, kAdapterIp, 7000, 5000); },
     IP_PASS, 0, 0, 0, 0},
    {"UnknownSourceOpenMode", kNet, 7, [] { return Udp(kOther, kAdapterIp, 7000, 5000); },
     IP_CONSUMED, 0, 0, 0, 0, true},
    {"AdmittedSourceInClear", kNet, 7, [] { return Udp(kAdmitted, kAdapterIp, 53, 5000); },
     IP_CONSUMED, 0, 0, 1, 0},
    {"GatewayOtherPort", kNet, 7, [] { return Udp(kGateway, kAdapterIp, 88, kLocalPort); },
     IP_CONSUMED, 0, 0, 1, 0},
    {"GatewayBadUdpChecksum", kNet, 7, [] { Bytes p = Udp(kGateway, kAdapterIp, 87, kLocalPort); p[26] ^= 0x40; return p; },
     IP_CONSUMED, 0, 0, 1, 0},
    {"GatewayNotATunnelMessage", kNet, 7, [] { return Udp(kGateway, kAdapterIp, 87, kLocalPort, 4); },
     IP_CONSUMED, 0, 0, 1, 0},
    {"HostToAdmittedIntoTheTunnel", kHost, 7, [] { return Udp(kAdapterIp, kAdmitted, 5000, 7000); },
     IP_CONSUMED, 1, 0, 0, 0},
    {"HostToUnknownLocalFilter", kHost, 7, [] { return Udp(kAdapterIp, kOther, 5000, 7000); },
     IP_PASS, 0, 0, 0, 0},
    {"HandshakeAnswerTosRewritten", kNet, 4, [] { return HandshakeAnswer(0x10); },
     IP_CONSUMED, 0, 1, 0, 0},
    {"HandshakeAnswerTosAsIs", kNet, 6, [] { return HandshakeAnswer(0); }, IP_PASS, 0, 0, 0, 0},
    {"HandshakeDatagramOut", kHost, 3, [] { return Udp(kAdapterIp, kGateway, 40123, 87, 12); },
     IP_PASS, 0, 0, 0, 0},
    {"IdleHostPacket", kHost, 0, [] { return Udp(kAdapterIp, kAdmitted, 5000, 53); },
     IP_PASS, 0, 0, 0, 0},
    {"IcmpEchoFromUnknownSource", kNet, 7, [] { return Ipv4Icmp(kOther, kAdapterIp, 0, 0, 0x00010001, Bytes(8, 1)); },
     IP_PASS, 0, 0, 0, 0},
    // Lengths that disagree: the header's total against its header length
    // and the frame, the transport's own length fields against the packet.
    {"GatewayTotalBelowItsHeader", kNet, 7, [] { return WithTotal(Udp(kGateway, kAdapterIp, 87, kLocalPort, 40), 12); },
     IP_CONSUMED, 0, 0, 1, 0},
    {"GatewayOptionsAndTotalShorterThanTheFrame", kNet, 7,
     [] { return WithOptions(Udp(kGateway, kAdapterIp, 87, kLocalPort, 40), 12, 40); },
     IP_CONSUMED, 0, 0, 1, 0},
    {"GatewayUdpLengthBeyondItsPayload", kNet, 7,
     [] { Bytes p = Udp(kGateway, kAdapterIp, 87, kLocalPort, 40); p[24] = 0x01; p[26] = p[27] = 0; return p; },
     IP_CONSUMED, 0, 0, 1, 0},
    {"HostTcpDataOffsetBeyondItsSegment", kHost, 7,
     [] { TcpFields t; t.sport = 5000; t.dport = 21; Bytes p = Ipv4Tcp(kAdapterIp, kAdmitted, t, Bytes(4, 'P')); p[32] = 0xF0; return p; },
     IP_CONSUMED, 0, 0, 0, 1},
    {"HostFtpCommandWithIpOptionsOutsideASession", kHost, 7,
     [] { TcpFields t; t.sport = 5000; t.dport = 21; const std::string c = "PORT 192,168,1,10,4,1\r\n";
          // Without a preceding SYN there is no session for this command, so it is refused and
          // counted as prohibited. The 8 option bytes move the TCP header to offset 28, so a fixed
          // offset of 20 would read options as ports.
          return WithOptions(Ipv4Tcp(kAdapterIp, kAdmitted, t, Bytes(c.begin(), c.end())), 8); },
     IP_CONSUMED, 0, 0, 0, 1},
    {"HostSynWithIpOptionsIntoTheTunnel", kHost, 7,
     [] { TcpFields t; t.sport = 5000; t.dport = 21; t.flags = 0x02;
          // Same options and port, but the SYN flag (0x02) lets the packet open a session, so it
          // leaves as one tunnel frame.
          return WithOptions(Ipv4Tcp(kAdapterIp, kAdmitted, t, {}), 8); },
     IP_CONSUMED, 1, 0, 0, 0},
    {"ShortIcmp", kNet, 7, [] { Bytes p = Ipv4Icmp(kOther, kAdapterIp, 11, 0, 0, {}); p.resize(24); return WithTotal(p, 24); },
     IP_CONSUMED, 0, 0, 0, 1},
    {"IcmpQuotingAHeaderLongerThanTheQuote", kNet, 7,
     [] { Bytes q = Udp(kAdapterIp, kGateway, kLocalPort, 87, 0); q[0] = 0x4F;
          // The quote is 28 bytes long, while its first byte 0x4F claims a header of 15 * 4 = 60.
          return Ipv4Icmp(kOther, kAdapterIp, 11, 0, 0, q); },
     IP_CONSUMED, 0, 0, 0, 1},
    {"FragmentEndingPastTheLargestDatagram", kNet, 7,
     [] { Bytes p = Udp(kGateway, kAdapterIp, 87, kLocalPort, 40); SetIpv4Header(p, 64, 0, 0x4242, 0x1FFF); return p; },
     IP_CONSUMED, 0, 0, 0, 0},
};

class DecisionTest : public IpPathTest, public ::testing::WithParamInterface<DecisionCase> {};

// Sends one table row through the receive handler and compares everything visible. The counters
// are compared as absolute values, so they must stand at zero when a test begins.
TEST_P(DecisionTest, VerdictFramesAndCounters) {
    const DecisionCase& c = GetParam();
    Enter(c.state);
    {
        PacketLock lock;
        // Bit 0 of this configuration byte decides about packets from unknown sources: the same
        // datagram passes without it and is consumed with it.
        if (c.open_mode) {
            client.dyncfg[12] |= 1;
        }
        // The service's handshake datagram as the core stored it.
        client.syn_len = 12;
        // 0x5A is also the fill byte of Udp, so the 12-byte datagram in the HandshakeDatagramOut
        // row carries exactly the stored bytes.
        std::memset(client.syn_buf, 0x5A, 12);
    }
    kglue::ClearCaptured();
    const Bytes packet = c.packet();
    const int32_t verdict = c.side == kNet ? FromNetwork(packet) : FromHost(packet);
    EXPECT_EQ(verdict, static_cast<int32_t>(c.verdict));
    EXPECT_EQ(Sent(kglue::Path::Wire).size(), c.wire);
    EXPECT_EQ(Sent(kglue::Path::Host).size(), c.host);
    EXPECT_EQ(Errors(), c.errors);
    EXPECT_EQ(Prohibited(), c.prohibited);
}

INSTANTIATE_TEST_SUITE_P(Frames, DecisionTest, ::testing::ValuesIn(kDecisions),
                         [](const auto& info) { return std::string(info.param.name); });

// The host's handshake datagram matches the stored one, and from it the core takes the local port,
// address, both MACs and the adapter. The second half sends the gateway's answer back.
TEST_F(IpPathTest, HandshakeTrafficTeachesTheAdapterAndTheGatewayMac) {
    Enter(CLIENT_STATE_WAIT_SYNRR);
    {
        PacketLock lock;
        client.syn_len = 12;
        std::memset(client.syn_buf, 0x5A, 12);
    }
    ASSERT_EQ(FromHost(Udp(kAdapterIp, kGateway, 40123, 87, 12)), 0);
    EXPECT_EQ(client.local_port, 40123);
    EXPECT_EQ(client.adapter_ip, kAdapterIp);
    EXPECT_EQ(Bytes(client.adapter_mac, client.adapter_mac + 6), kHostMac);
    EXPECT_EQ(Bytes(client.gw_mac, client.gw_mac + 6), kGwMac);
    EXPECT_EQ(client.cur_adapter, &entry_->filter);

    // The answer comes back with another TOS: delivered with ours, the
    // header checksum mended.
    FLT_IPH_TOS = 0x28;
    {
        PacketLock lock;
        // The core has just learned port 40123, but HandshakeAnswer is addressed to kLocalPort, so
        // the port is put back for the answer to match.
        client.local_port = kLocalPort;
    }
    kglue::ClearCaptured();
    ASSERT_EQ(FromNetwork(HandshakeAnswer(0)), 1);
    const auto host = Sent(kglue::Path::Host);
    ASSERT_EQ(host.size(), 1u);
    // Byte 15 is the TOS, the second byte of the IP header behind 14 bytes of Ethernet. Summing a
    // header together with its correct checksum gives 0, which the next check relies on.
    EXPECT_EQ(host[0][15], 0x28);
    EXPECT_EQ(InternetChecksum(host[0].data() + 14, 20), 0);
    Bytes expected = HandshakeAnswer(0x28);
    EXPECT_EQ(Bytes(host[0].begin() + 14, host[0].end()), expected);
}

// -------------------------------------------------------------- reassembly

class ReassemblyTest : public IpPathTest {
protected:
    // Set in the constructor because SetUp binds the adapter with it. The large frames let a
    // reassembled datagram of a few thousand bytes reach the host in one piece, to be compared
    // whole, where the usual adapter would cut it again.
    ReassemblyTest() { mtu_ = 9014; }
};

// Every piece is consumed, the completing one included; the host gets the joined datagram as a
// separate frame. The captures are cleared per set so that each must yield exactly one.
TEST_F(ReassemblyTest, ScapysFragmentSetsComeOutWhole) {
    const nlohmann::json j = PythonJson("fragments");
    const Bytes whole = FromHex(j["whole"]);
    for (const auto& [name, set] : j["sets"].items()) {
        SCOPED_TRACE(name);
        kglue::ClearCaptured();
        for (const auto& f : set) {
            EXPECT_EQ(FromNetwork(FromHex(f)), 1);
        }
        const auto host = Sent(kglue::Path::Host);
        ASSERT_EQ(host.size(), 1u);
        EXPECT_EQ(Bytes(host[0].begin() + 14, host[0].end()), whole);
    }
    EXPECT_EQ(ipinfo[PORT_SIDE_NETWORK].active, nullptr) << "no slot left behind";
}

// Active slots of the network side, with the start offsets of their pieces.
std::vector<std::vector<uint32_t>> Slots() {
    // Copies the offsets out under the lock and returns plain vectors, so callers compare without
    // holding it. They must not hold it when they call. An empty result means no datagram is
    // waiting.
    std::vector<std::vector<uint32_t>> out;
    PacketLock lock;
    for (ReasmSlot* s = ipinfo[PORT_SIDE_NETWORK].active; s; s = s->next) {
        std::vector<uint32_t> starts;
        for (ReasmPiece* p = s->pieces; p; p = p->next) {
            starts.push_back(p->start);
        }
        out.push_back(starts);
    }
    return out;
}

// `n` counts UDP data, so the IP payload to be cut is n + 8 bytes. The identification keeps
// datagrams apart in reassembly, and the TTL matters to the expiry test.
Bytes Datagram(uint16_t id, size_t n, uint8_t ttl = 64) {
    Bytes p = Udp(kOther, kAdapterIp, 7000, 5000, n);
    SetIpv4Header(p, ttl, 0, id, 0);
    return p;
}

TEST_F(ReassemblyTest, APieceEndingBeyond65536DropsItsSlot) {
    // 3008 payload bytes give four pieces, starting at 0, 1000, 2000 and 3000.
    const auto frags = Ipv4Fragments(Datagram(7, 3000), 1000);
    ASSERT_EQ(FromNetwork(frags[0]), 1);
    ASSERT_EQ(Slots().size(), 1u);
    Bytes far = frags[1];
    // 16 payload bytes at offset 65520 reach 65536, and the 20-byte header brings the total to
    // 65556. The length bytes are set to 36 so that the piece agrees with its own frame and only
    // its position is wrong.
    far.resize(20 + 16);
    far[2] = 0;
    far[3] = 36;
    SetIpv4Header(far, 64, 0, 7, 0x2000 | (65520 / 8));  // ends at 65536 + 20
    EXPECT_EQ(FromNetwork(far), 1);
    EXPECT_TRUE(Slots().empty());
    // The remaining pieces would complete the datagram if the first were still held.
    for (size_t i = 1; i < frags.size(); ++i) {
        EXPECT_EQ(FromNetwork(frags[i]), 1);
    }
    EXPECT_TRUE(Sent(kglue::Path::Host).empty()) << "the first piece went with its slot";
}

TEST_F(ReassemblyTest, AnOverlapRestartsTheSlotWithTheLaterPiece) {
    const Bytes d = Datagram(9, 2400);
    const auto frags = Ipv4Fragments(d, 1000);  // 0, 1000, 2000 (last)
    ASSERT_EQ(FromNetwork(frags[0]), 1);
    ASSERT_EQ(FromNetwork(frags[2]), 1);
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{0, 2000}}));
    // 800..1800 runs into the first piece.
    Bytes overlap = Ipv4Fragments(Bytes(d.begin(), d.begin() + 20 + 800 + 1000), 800)[1];
    // Offset 800 lies inside the first piece's 0 to 1000. The identification 9 puts it in the same
    // slot, and the more-fragments bit marks it as a middle piece.
    SetIpv4Header(overlap, 64, 0, 9, 0x2000 | (800 / 8));
    ASSERT_EQ(FromNetwork(overlap), 1);
    // Both held pieces are gone, the one at 2000 too, though it did not overlap. With no piece at
    // offset 0 left, the next fragment cannot complete anything.
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{800}}));
    ASSERT_EQ(FromNetwork(frags[1]), 1);
    EXPECT_TRUE(Sent(kglue::Path::Host).empty());
}

// Each datagram sends only its first piece, so every one of them occupies a slot. The count of 15
// alone does not tell which was dropped; the two completions afterwards do.
TEST_F(ReassemblyTest, TheSixteenthDatagramEvictsTheOldest) {
    for (uint16_t id = 1; id <= 16; ++id) {
        ASSERT_EQ(FromNetwork(Ipv4Fragments(Datagram(id, 2000), 1000)[0]), 1);
    }
    EXPECT_EQ(Slots().size(), 15u);
    // Datagram 2, now the oldest, still completes; datagram 1 lost its slot.
    const auto two = Ipv4Fragments(Datagram(2, 2000), 1000);
    EXPECT_EQ(FromNetwork(two[1]), 1);
    EXPECT_EQ(FromNetwork(two[2]), 1);
    auto host = Sent(kglue::Path::Host);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(Bytes(host[0].begin() + 14, host[0].end()), Datagram(2, 2000));
    kglue::ClearCaptured();
    // The pieces at 1000 and 2000 are still consumed, but the one at 0 went with the evicted slot,
    // so nothing is delivered.
    EXPECT_EQ(FromNetwork(Ipv4Fragments(Datagram(1, 2000), 1000)[1]), 1);
    EXPECT_EQ(FromNetwork(Ipv4Fragments(Datagram(1, 2000), 1000)[2]), 1);
    EXPECT_TRUE(Sent(kglue::Path::Host).empty());
}

TEST_F(ReassemblyTest, ASlotOfTtl3ExpiresAfter54Ticks) {
    ASSERT_EQ(FromNetwork(Ipv4Fragments(Datagram(3, 2000, 3), 1000)[0]), 1);
    // Kernel timers run in softirq context, so the callback is called under that context here as
    // well.
    kglue::ContextScope softirq(kglue::Context::Softirq);
    for (int i = 0; i < 53; ++i) {
        Zorv_DEV_NetTimerCallback();
    }
    EXPECT_EQ(Slots().size(), 1u);
    // 53 ticks must leave the slot in place and this one, the 54th, must remove it, which pins the
    // limit from both sides.
    Zorv_DEV_NetTimerCallback();
    EXPECT_TRUE(Slots().empty());
}

// ------------------------------------------------------- sending and cutting

TEST_F(IpPathTest, AReassembledPacketLeavesInFragmentsThatTsharkJoins) {
    // 3508 payload bytes arrive in 1200-byte pieces and leave as 1480 + 1480 + 548, so the pieces
    // sent cannot simply be the ones received.
    const Bytes d = Datagram(0x77, 3500);
    for (const auto& f : Ipv4Fragments(d, 2000 - 8 * 100)) {  // 1200-byte pieces
        ASSERT_EQ(FromNetwork(f), 1);
    }
    const auto host = Sent(kglue::Path::Host);
    ASSERT_EQ(host.size(), 3u) << "1500-byte frames carry 1480 payload bytes each";
    for (size_t i = 0; i < host.size(); ++i) {
        EXPECT_LE(host[i].size(), 1500u + 14);
        EXPECT_EQ(InternetChecksum(host[i].data() + 14, 20), 0);
        // Offsets count units of 8 bytes: the second piece has 1480 / 8 = 185 and the third 370.
        // The more-fragments bit 0x2000 is set on all but the last.
        EXPECT_EQ(LoadBE16(host[i].data() + 14 + 6), (i + 1 < host.size() ? 0x2000 : 0) | (i * 1480 / 8));
    }
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    const std::string out = TsharkChecked(Pcap("defragment", host),
                                          "-o ip.defragment:TRUE -Y udp -e ip.src -e udp.length");
    // One line shows that tshark joined the three pieces; the length is 3500 data bytes plus the
    // UDP header.
    EXPECT_EQ(out, "8.8.8.8,3508\n");
}

TEST_F(IpPathTest, FragmentsFollowTheSizeLimitOrTheFrameRoom) {
    struct Row {
        // Each row's payload sizes add up to 3000. A limit includes the 20-byte IP header and
        // pieces are multiples of 8: 1000 leaves 980, rounded down to 976, and 1400 leaves 1380,
        // rounded down to 1376.
        uint32_t size_limit;
        int32_t mtu;  // the interface's MTU after an MTU change event; 0: none
        std::vector<size_t> payloads;
    };
    const Row rows[] = {
        {5000, 0, {1480, 1480, 40}},      // larger than the frame room: the room
        {1000, 0, {976, 976, 976, 72}},   // smaller: the limit, multiples of 8
        {20, 0, {1480, 1480, 40}},        // not beyond a header: no limit
        // The MTU lowered after bind: no piece larger than the interface
        // now carries (a larger frame would never leave it).
        {0, 1400, {1376, 1376, 248}},
        {1000, 1400, {976, 976, 976, 72}},  // a smaller limit still wins
        {0, 9000, {1480, 1480, 40}},        // raised: the frame room taken at bind
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size_limit << " " << r.mtu);
        kglue::ClearCaptured();
        // The rows share one adapter, so the event is raised in every round and a lowered MTU does
        // not linger into the next row.
        Zorv_DEVN_ChangeMtuAdapter(entry_->netdev, nullptr, r.mtu);
        Bytes frame = EthernetFrame(kGwMac, kHostMac, 0x0800, Datagram(0x10, 3000 - 8));
        IPPacket p = PacketRecord(frame, entry_->filter.ports[PORT_SIDE_HOST], &entry_->filter, -1);
        p.size_limit = r.size_limit;
        {
            PacketLock lock;
            // AddToSend is called directly because the limit is a field of the record, which an
            // injected frame could not set. A record on the host port goes out on the wire.
            ASSERT_EQ(AddToSend(&p, 0), 0);
        }
        const auto wire = Sent(kglue::Path::Wire);
        ASSERT_EQ(wire.size(), r.payloads.size());
        for (size_t i = 0; i < wire.size(); ++i) {
            EXPECT_EQ(wire[i].size() - 14 - 20, r.payloads[i]);
        }
    }
}

Bytes WithOptions(const Bytes& options) {
    // With 1608 payload bytes the packet is too long for one frame of the default adapter, so
    // there is a later fragment to look at. The options must fill whole 4-byte words: 16 bytes
    // give 36 / 4 = 9 and the first byte 0x49.
    Bytes p = Datagram(0x55, 1600);
    Bytes q(p.begin(), p.begin() + 20);
    q.insert(q.end(), options.begin(), options.end());
    q.insert(q.end(), p.begin() + 20, p.end());
    q[0] = static_cast<uint8_t>(0x40 | (20 + options.size()) / 4);
    q[2] = static_cast<uint8_t>(q.size() >> 8);
    q[3] = static_cast<uint8_t>(q.size());
    return WithChecksum(q);
}

TEST_F(IpPathTest, LaterFragmentsCarryOnlyTheCopiedOptions) {
    // NOP; record route (not copied, 7 bytes); loose source route (copied,
    // 7 bytes, at offset 8 of the options, its one hop the destination
    // itself); end.
    const Bytes rr = {0x07, 7, 4, 0, 0, 0, 0};
    // The top bit of an option's type says that it is copied into every fragment: 0x83 has it,
    // 0x07 does not.
    const Bytes lsrr = {0x83, 7, 4, 0xC0, 0xA8, 1, 0x0A};
    Bytes options = {0x01};
    options.insert(options.end(), rr.begin(), rr.end());
    options.insert(options.end(), lsrr.begin(), lsrr.end());
    options.push_back(0);
    struct Row {
        const char* name;
        Bytes options;
        Bytes later;  // options of every later piece
    };
    // In the first row 7 copied bytes and one closing zero fill two words. In the second a length
    // of 0 could never advance the walk. In the third the option claims 9 bytes where 2 are left.
    // The last two end with a plain 20-byte header on the later piece.
    const Row rows[] = {
        {"CopiedOptionAtItsAlignment", options, {0x83, 7, 4, 0xC0, 0xA8, 1, 0x0A, 0}},
        {"ZeroLengthEndsTheWalk", {0x01, 0x83, 0, 0}, {}},
        {"OptionPastTheHeader", {0x01, 0x01, 0x83, 9}, {}},
    };
    std::vector<Bytes> all;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        kglue::ClearCaptured();
        const Bytes packet = WithOptions(r.options);
        Bytes frame = EthernetFrame(kGwMac, kHostMac, 0x0800, packet);
        IPPacket p = PacketRecord(frame, entry_->filter.ports[PORT_SIDE_HOST], &entry_->filter, -1);
        {
            PacketLock lock;
            ASSERT_EQ(AddToSend(&p, 0), 0);
        }
        const auto wire = Sent(kglue::Path::Wire);
        ASSERT_EQ(wire.size(), 2u);
        const size_t hl0 = (wire[0][14] & 0x0F) * 4u;
        // The first fragment keeps the options byte for byte, even the malformed ones.
        EXPECT_EQ(Bytes(wire[0].begin() + 14 + 20, wire[0].begin() + 14 + hl0), r.options);
        const size_t hl1 = (wire[1][14] & 0x0F) * 4u;
        EXPECT_EQ(Bytes(wire[1].begin() + 14 + 20, wire[1].begin() + 14 + hl1), r.later);
        for (const auto& w : wire) {
            // The two headers differ in length, so each sum runs over the length its own header
            // states.
            EXPECT_EQ(InternetChecksum(w.data() + 14, (w[14] & 0x0F) * 4u), 0);
            all.push_back(w);
        }
    }
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    TsharkChecked(Pcap("options", all), "-e ip.len");
}

TEST_F(IpPathTest, TheMssOfASynIsClampedToWhatTheTunnelCarries) {
    // An Ethernet tunnel adapter of 1514-byte frames and no MTU of its own.
    Enter(CLIENT_STATE_CONNECTED);
    entry_->filter.ad_maxframelen = 1514;
    entry_->filter.mtu = 0;
    TcpFields syn;
    syn.sport = 40001;
    syn.dport = 443;
    syn.flags = 0x02;
    // MSS 1460, then 16 more option bytes: a 40-byte TCP header.
    syn.options = {2, 4, 0x05, 0xB4, 4, 2, 8, 10, 1, 2, 3, 4, 0, 0, 0, 0, 1, 3, 3, 7};
    Bytes frame = EthernetFrame(kGwMac, kHostMac, 0x0800, Ipv4Tcp(kAdapterIp, kAdmitted, syn, {}));
    // The record works on the frame's own bytes, so the rewritten MSS is read back from `frame`
    // below.
    IPPacket p = PacketRecord(frame, entry_->filter.ports[PORT_SIDE_HOST], &entry_->filter, -1);
    FirewallSession session{};
    PacketLock lock;
    EXPECT_EQ(ChangeMSS(&p, &session), 1);
    // The offered 1460 exceeds what fits, so the clamped 1406 goes both into the packet and into
    // the session.
    EXPECT_EQ(session.tcp.mss, 1406);
    uint8_t* tcp = frame.data() + 14 + 20;
    // The value stands behind the 20-byte TCP header and the option's kind and length bytes, hence
    // offset 22. The TCP checksum must have been mended along with it.
    EXPECT_EQ(LoadBE16(tcp + 22), 1406);
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kAdapterIp, kAdmitted, 6, tcp, 40), 0);

    // A smaller MSS becomes the session's; MSS 0 or of another length stays.
    struct Row {
        Bytes options;
        int32_t changed;
        uint16_t session_mss;
    };
    // 0x0400 is 1024, below the limit, so the packet stays and the session follows. 0x0600 is 1536
    // and is clamped when found behind two no-operations, but not behind an end-of-options byte,
    // which stops the search.
    const Row rows[] = {
        {{2, 4, 0x04, 0x00}, 0, 1024},
        {{2, 4, 0, 0}, 0, 1406},
        {{2, 3, 0x06, 0}, 0, 1406},
        {{1, 1, 2, 4, 0x06, 0x00}, 1, 1406},
        {{0, 0, 2, 4, 0x06, 0x00}, 0, 1406},
    };
    for (const Row& r : rows) {
        syn.options = r.options;
        Bytes f = EthernetFrame(kGwMac, kHostMac, 0x0800, Ipv4Tcp(kAdapterIp, kAdmitted, syn, {}));
        IPPacket q = PacketRecord(f, entry_->filter.ports[PORT_SIDE_HOST], &entry_->filter, -1);
        FirewallSession s{};
        // Starting from 1406 shows in one value whether the row lowered the session's size or left
        // it.
        s.tcp.mss = 1406;
        EXPECT_EQ(ChangeMSS(&q, &s), r.changed);
        EXPECT_EQ(s.tcp.mss, r.session_mss);
    }
}

// Cuts 3000 bytes into three segments for a session size of 1000 and opens each tunnel message to
// look at the TCP header the core wrote for it.
TEST_F(IpPathTest, ALongSegmentIsCutToTheSessionsSegmentSize) {
    Enter(CLIENT_STATE_CONNECTED);
    TcpFields t;
    t.sport = 40001;
    t.dport = 80;
    t.seq = 0xFFFFFC00;  // the sequence numbers wrap
    t.ack = 77;
    t.flags = 0x19;      // FIN, PSH, ACK
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) {
        // Steps of 3 modulo 256 make the slices differ: the second begins with 3000 mod 256 = 184,
        // so data taken from the wrong segment is noticed.
        data[i] = static_cast<uint8_t>(i * 3);
    }
    Bytes frame = EthernetFrame(kGwMac, kHostMac, 0x0800, Ipv4Tcp(kAdapterIp, kAdmitted, t, data));
    IPPacket p = PacketRecord(frame, entry_->filter.ports[PORT_SIDE_HOST], &entry_->filter, -1);
    FirewallSession session{};
    session.tcp.mss = 1000;
    kglue::ClearCaptured();
    {
        PacketLock lock;
        EXPECT_EQ(IPCutTcpSegment(&p, &session), IP_CONSUMED);
    }
    const auto wire = Sent(kglue::Path::Wire);
    ASSERT_EQ(wire.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const gwsim::DataMessage m = Open(wire[i]);
        EXPECT_EQ(m.protocol, 6);
        EXPECT_EQ(m.peer, Be32Bytes(kAdmitted));
        ASSERT_EQ(m.payload.size(), 20u + 1000);
        const uint8_t* tcp = m.payload.data();
        // The three numbers are 0xFFFFFC00, 0xFFFFFFE8 and, past the wrap, 0x000003D0. The cast
        // keeps the expected value within 32 bits.
        EXPECT_EQ(LoadBE32(tcp + 4), static_cast<uint32_t>(t.seq + 1000 * i));
        // FIN and PSH belong to the end of the data, so the first two segments carry ACK alone
        // (0x10) and only the last has all three flags.
        EXPECT_EQ(tcp[13], i == 2 ? 0x19 : 0x10);
        EXPECT_EQ(IsInvalidUdpTcpChkSum(kAdapterIp, kAdmitted, 6, tcp, 1020), 0);
        EXPECT_EQ(Bytes(m.payload.begin() + 20, m.payload.end()),
                  Bytes(data.begin() + 1000 * i, data.begin() + 1000 * (i + 1)));
    }
    // No session segment size: nothing is cut.
    session.tcp.mss = 0;
    // The earlier lock scope has ended, so the lock can be taken again. A result of 0 differs from
    // IP_CONSUMED: the packet has not been sent, and handling goes on with it whole.
    PacketLock lock;
    EXPECT_EQ(IPCutTcpSegment(&p, &session), 0u);
}

// The inner data is a long run of one letter in three lengths, 64 to 66 bytes. Finding eight of
// them in a row in a captured frame would mean that the payload left unencrypted.
TEST_F(IpPathTest, TunnelPcapsHoldNoInnerPacketInClear) {
    Enter(CLIENT_STATE_CONNECTED);
    const Bytes secret(8, 'S');
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(FromHost(Ipv4Udp(kAdapterIp, kAdmitted, 5000, 7000, Bytes(64 + i, 'S'))), 1);
    }
    const auto wire = Sent(kglue::Path::Wire);
    ASSERT_EQ(wire.size(), 3u);
    for (const auto& w : wire) {
        EXPECT_EQ(std::search(w.begin(), w.end(), secret.begin(), secret.end()), w.end());
        // Behind the outer Ethernet and IP headers, bytes 2 and 3 of the UDP header are the
        // destination port. Outside, only the gateway's address and port may show, not the inner
        // port 7000.
        EXPECT_EQ(LoadBE16(w.data() + 14 + 20 + 2), 87);
    }
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    EXPECT_EQ(TsharkChecked(Pcap("tunnel", wire), "-e ip.dst -e udp.dstport"),
              "192.168.0.1,87\n192.168.0.1,87\n192.168.0.1,87\n");
}

}  // namespace
}  // namespace ktest
