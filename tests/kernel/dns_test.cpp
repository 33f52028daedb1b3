// DNS inspection: classification of messages built by dnspython, reverse
// names, redirection of the host's queries to the gateway's DNS servers and
// back, probes through the tunnel, the update-server filter.
#include <cstdio>
#include <cstring>

#include "Device.h"
#include "cli_dns.h"
#include "cli_filt.h"
#include "cli_udp.h"
#include "cli_vmem.h"
#include "control_request.h"
#include "dns_messages.h"
#include "dns_server.h"
#include "ip_path_test.h"
#include "packet_record.h"
#include "test_support.h"
#include "tshark.h"

namespace ktest {
namespace {

constexpr uint32_t kServer1 = 0x0A010035, kServer2 = 0x0A010036;  // 10.1.0.53, .54
constexpr uint32_t kAsked = 0xC0000235;                          // 192.0.2.53
constexpr uint32_t kUpdateServer = 0x09090909;
constexpr uint16_t kDnsClientPort = 5353;
// Differs from kGwMac, so a restored source address in an answer can be told from the one the
// gateway's frame arrived with.
const Bytes kAskedMac = {0x02, 0, 0, 0, 0, 0x53};

// Writes the address, low byte first, to the place in the dynamic configuration that decides which
// records are the host's own. Zero stands for no tunnel address.
void SetTunnelAddress(uint32_t address) {
    StoreLE32(client.dyncfg + 8, address);
}

struct Classified {
    int32_t result, update, tkey, foreign;
};

Classified Inspect(const Bytes& ip) {
    const Bytes frame = EthernetFrame(kGwMac, kHostMac, 0x0800, ip);
    // Zeroed so that outputs left unwritten for a frame without DNS read as 0.
    Classified c{};
    c.result = DNS_InspectPacket(frame.data(), static_cast<uint32_t>(frame.size()), &c.update,
                                 &c.tkey, &c.foreign);
    return c;
}

class DnsInspectTest : public KernelTest {};

// Puts each generated message into a UDP packet and a lone TCP segment and expects the script's
// classification from both. It then repeats the check without a tunnel address and with each
// possible cut.
TEST_F(DnsInspectTest, ClassifiesAsDnspythonReadsTheMessages) {
    for (const auto& c : DnsMessages()["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const Bytes m = FromHex(c["hex"]);
        const bool response = c["response"];
        const Bytes ip = response ? Ipv4Udp(kServer1, kAdapterIp, 53, 40001, m)
                                  : Ipv4Udp(kAdapterIp, kServer1, 40001, 53, m);
        SetTunnelAddress(DnsTunnelAddress());
        const Classified got = Inspect(ip);
        EXPECT_EQ(got.result, response ? DNS_RESPONSE : DNS_QUERY);
        EXPECT_EQ(got.update, c["update"].get<bool>() ? 1 : 0);
        EXPECT_EQ(got.tkey, c["tkey"].get<bool>() ? 249 : 0);
        EXPECT_EQ(got.foreign, c["foreign"].get<bool>() ? 1 : 0);

        // Without a tunnel address no record is the host's own.
        SetTunnelAddress(0);
        // With no own address, an UPDATE cannot be adding the host's record, so each one is
        // foreign and the flag equals the update flag. For other messages both are 0.
        EXPECT_EQ(Inspect(ip).foreign, got.update);

        // The same message alone in a TCP segment.
        SetTunnelAddress(DnsTunnelAddress());
        TcpFields t;
        t.sport = response ? 53 : 40002;
        t.dport = response ? 40002 : 53;
        const Bytes seg = response ? Ipv4Tcp(kServer1, kAdapterIp, t, DnsOverTcp({m}))
                                   : Ipv4Tcp(kAdapterIp, kServer1, t, DnsOverTcp({m}));
        // No handshake comes first: DNS_InspectPacket judges the segment by itself, unlike the
        // stream inspector, which ignores data of a connection whose SYN it has not seen.
        const Classified tcp = Inspect(seg);
        EXPECT_EQ(tcp.result, got.result);
        EXPECT_EQ(tcp.update, got.update);
        EXPECT_EQ(tcp.tkey, got.tkey);
        EXPECT_EQ(tcp.foreign, got.foreign);

        // Every cut of the message. UDP: too short for a header is no DNS
        // at all, anything longer is malformed. TCP (the length prefix
        // whole): fewer than 12 bytes is malformed, else the header decides
        // and an UPDATE cut short counts foreign.
        for (size_t k = 0; k < m.size(); ++k) {
            const Bytes cut(m.begin(), m.begin() + static_cast<long>(k));
            const int32_t want = k < 12 ? DNS_NOT_DNS : DNS_MALFORMED;
            // The cut goes out as a query even when the message is a response, because the length
            // alone decides here: 11 bytes are no DNS, 12 up to one short of the whole are
            // malformed.
            ASSERT_EQ(Inspect(Ipv4Udp(kAdapterIp, kServer1, 40001, 53, cut)).result, want)
                << k << " bytes";
            Bytes payload = DnsOverTcp({m});
            // Keeps the prefix, which still announces the full length, and k bytes of the message.
            // This is how a segment looks when the rest of its message follows in the next one.
            payload.resize(2 + k);
            const Classified c = Inspect(Ipv4Tcp(kAdapterIp, kServer1, t, payload));
            ASSERT_EQ(c.result, k < 12 ? DNS_MALFORMED : got.result) << k << " bytes over TCP";
            // The records that would prove an addition to be the host's own may lie in the missing
            // part, so a cut UPDATE is taken as foreign. Below 12 bytes there is no whole header
            // to show that it is an UPDATE.
            ASSERT_EQ(c.foreign, k < 12 ? 0 : got.update) << k << " bytes over TCP";
        }
    }
}

TEST_F(DnsInspectTest, TcpSegmentsAreClassifiedByTheirFirstMessage) {
    SetTunnelAddress(DnsTunnelAddress());
    const Bytes query = DnsMessage("Query");
    const Bytes answer = DnsMessage("AnswerWithPointers");
    const Bytes foreign = DnsMessage("UpdateAddingForeignA");
    const Bytes own = DnsMessage("UpdateAddingOwnA");
    Bytes cut_own = DnsOverTcp({query, own});
    // Takes three bytes off the end of the second message. The query before it stays whole and
    // still decides the result.
    cut_own.resize(cut_own.size() - 3);
    // The first message gives the result, 1 for a query, 2 for a response and -1 for malformed,
    // while the update and foreign flags cover the later messages too. That is why a query
    // followed by a foreign update is wanted as {1, 1, 0, 1}. A lone byte after a whole message
    // changes nothing.
    struct Row {
        const char* name;
        Bytes payload;
        Classified want;
    } rows[] = {
        {"QueryThenForeignUpdate", DnsOverTcp({query, foreign}), {1, 1, 0, 1}},
        {"AnswerThenQuery", DnsOverTcp({answer, query}), {2, 0, 0, 0}},
        {"OwnUpdateAlone", DnsOverTcp({own}), {1, 1, 0, 0}},
        {"OwnUpdateCutCountsForeign", cut_own, {1, 1, 0, 1}},
        {"LengthBelowAHeader", DnsOverTcp({Bytes(11, 0)}), {-1, 0, 0, 0}},
        {"TrailingByteAfterAMessage", [&] { Bytes b = DnsOverTcp({query}); b.push_back(0); return b; }(),
         {1, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TcpFields t;
        t.sport = 40002;
        t.dport = 53;
        const Classified got = Inspect(Ipv4Tcp(kAdapterIp, kServer1, t, r.payload));
        EXPECT_EQ(got.result, r.want.result);
        EXPECT_EQ(got.update, r.want.update);
        EXPECT_EQ(got.tkey, r.want.tkey);
        EXPECT_EQ(got.foreign, r.want.foreign);
    }
}

TEST_F(DnsInspectTest, FramesThatCarryNoDnsMessage) {
    const Bytes query = DnsMessage("Query");
    Bytes fragment = Ipv4Udp(kAdapterIp, kServer1, 40001, 53, query);
    fragment[6] = 0x20;  // more fragments
    Bytes bad_version = Ipv4Udp(kAdapterIp, kServer1, 40001, 53, query);
    // 0x65 says version 6 but keeps the header length of 5 words, so the version is the one field
    // that differs.
    bad_version[0] = 0x65;
    struct Row {
        const char* name;
        Bytes ip;
    } rows[] = {
        {"OtherPorts", Ipv4Udp(kAdapterIp, kServer1, 40001, 5353, query)},
        {"Fragment", fragment},
        {"NotVersion4", bad_version},
        {"Icmp", Ipv4Icmp(kAdapterIp, kServer1, 8, 0, 0, query)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Inspect(r.ip).result, DNS_NOT_DNS) << r.name;
    }
    // The null frame must be turned down before the claimed 100 bytes are read, and the null
    // outputs must not be written.
    EXPECT_EQ(DNS_InspectPacket(nullptr, 100, nullptr, nullptr, nullptr), DNS_NOT_DNS);
}

// Needs no fixture, since the function gets the name, its length and the address as arguments.
TEST(DnsReverseName, MatchesDnspythonsInAddrArpaNames) {
    for (const auto& c : DnsMessages()["ptr"]) {
        const uint32_t address = c["address"];
        const Bytes name = FromHex(c["hex"]);
        SCOPED_TRACE(c["hex"].get<std::string>());
        const auto n = static_cast<uint32_t>(name.size());
        EXPECT_EQ(CheckPtrIsVpnIp(name.data(), n, address), 1);
        EXPECT_EQ(CheckPtrIsVpnIp(name.data(), n - 1, address), 0) << "without the root";
        // Flips the lowest bit of the first octet, turning 10.x.x.x into 11.x.x.x. In the reverse
        // name that octet is the last number before "in-addr".
        EXPECT_EQ(CheckPtrIsVpnIp(name.data(), n, address ^ 0x01000000), 0) << "other address";
        Bytes upper = name;
        // The name ends in 7 "in-addr" 4 "arpa" 0, which is 14 bytes. The 13th byte from the end
        // is therefore the "i" after the length 7.
        upper[upper.size() - 13] = 'I';  // "In-addr"
        EXPECT_EQ(CheckPtrIsVpnIp(upper.data(), n, address), 0) << "case differs";
        EXPECT_EQ(CheckPtrIsVpnIp(name.data(), 0, address), 0);
    }
    const Bytes padded = {3, '0', '0', '1', 1, '0', 1, '0', 2, '1', '0', 7, 'i', 'n', '-', 'a',
                          'd', 'd', 'r', 4, 'a', 'r', 'p', 'a', 0};
    EXPECT_EQ(CheckPtrIsVpnIp(padded.data(), static_cast<uint32_t>(padded.size()), 0x0A000001), 0)
        << "leading zeros";
}

// The tunnel connected with two gateway DNS servers in its configuration.
class DnsRedirectTest : public IpPathTest {
protected:
    void SetUp() override {
        IpPathTest::SetUp();
        Enter(CLIENT_STATE_CONNECTED);
        PacketLock lock;
        // Clears the 16-byte header, so the tunnel address and the lengths have to be written
        // after it.
        std::memset(client.dyncfg, 0, 16);
        StoreLE16(client.dyncfg + 4, 0x0300);
        // The header of 16 bytes plus one entry of 12: 4 bytes of entry header and two addresses
        // of 4 each. The total of 28 goes both into the configuration at offset 6 and into
        // dyncfg_len, and the two must agree.
        const uint32_t size = 16 + 4 + 8;
        StoreLE16(client.dyncfg + 6, size);
        SetTunnelAddress(DnsTunnelAddress());
        uint8_t* e = client.dyncfg + 16;
        StoreLE16(e, 12);
        e[2] = 1;
        e[3] = 2;
        StoreLE32(e + 4, kServer1);
        StoreLE32(e + 8, kServer2);
        client.dyncfg_len = size;
        // With both fields zero the gateway mode does not hold back probes. The test of that mode
        // sets them itself.
        client.gw_flags = 0;
        client.dns_marker = 0;
        curtick = 100;
        DNS_SetUpdateServers(nullptr, 0);
    }

    // The probes in the tunnel's datagrams since the last call: the inner
    // destinations and DNS identifiers.
    std::vector<std::pair<uint32_t, uint16_t>> Probes() {
        std::vector<std::pair<uint32_t, uint16_t>> out;
        for (const Bytes& f : Sent(kglue::Path::Wire)) {
            const gwsim::DataMessage m = Open(f);
            EXPECT_EQ(m.protocol, 17);
            EXPECT_GE(m.payload.size(), 8u + 12);
            // EXPECT_GE records a failure but lets the test go on, so a short payload has to be
            // skipped before its bytes are used.
            if (m.payload.size() < 20) {
                continue;
            }
            // The inner payload is a UDP header of 8 bytes, a DNS header of 12, the name, then 4
            // bytes of type and class. The name is thus what lies between offset 20 and the last 4
            // bytes.
            const Bytes name(m.payload.begin() + 20, m.payload.end() - 4);
            EXPECT_EQ(name, Bytes(dns_probe_name, dns_probe_name + dns_probe_name_len));
            out.emplace_back(Get32(m.peer, 0), static_cast<uint16_t>(m.payload[8] | m.payload[9] << 8));
        }
        // Drops the captured frames, so the next call returns just the probes sent after this one.
        kglue::ClearCaptured();
        return out;
    }

    static uint32_t Get32(const Bytes& b, size_t at) {
        return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    }

    // Direction 0 (a query) or 1 (an answer) through DNS_CheckPacket; the
    // possibly rewritten frame in *frame.
    int32_t Check(int32_t direction, Bytes* frame) {
        // Queries enter from the host's side and answers from the network's, so the record must
        // name the port that fits the direction.
        FilterPort* port = entry_->filter.ports[direction == 0 ? PORT_SIDE_HOST : PORT_SIDE_NETWORK];
        IPPacket p = PacketRecord(*frame, port, &entry_->filter, -1);
        // DNS_CheckPacket works on tables shared with the control path and is called with the
        // packet lock held. It returns 0 to let the frame go on and 1 to drop it.
        PacketLock lock;
        return DNS_CheckPacket(direction, &p);
    }

    // Addressed to kAskedMac, as if the server the host asked sat on the local network. The
    // redirection has to remember this address, because the answer must appear to come from it.
    Bytes QueryFrame(uint32_t dst, const Bytes& message = {}) {
        return EthernetFrame(kAskedMac, kHostMac, 0x0800,
                             Ipv4Udp(kAdapterIp, dst, kDnsClientPort, 53,
                                     message.empty() ? DnsMessage("Query") : message));
    }

    Bytes AnswerFrame(uint32_t src, const Bytes& message = {}) {
        return EthernetFrame(kHostMac, kGwMac, 0x0800,
                             Ipv4Udp(src, kAdapterIp, 53, kDnsClientPort,
                                     message.empty() ? DnsMessage("AnswerWithPointers") : message));
    }

    // A probe answer from server index i.
    Bytes ProbeAnswer(uint32_t index) {
        Bytes m(12, 0);
        // The identifier is the server's index plus one in the first byte, as the probe for that
        // server carries it: 01 00 for index 0. The source address is read from the server list,
        // so a probe run must have built that list first.
        m[0] = static_cast<uint8_t>(index + 1);
        m[2] = 0x81;
        m[3] = 0x83;  // name error
        m[5] = 1;
        m.insert(m.end(), dns_probe_name, dns_probe_name + dns_probe_name_len);
        m.insert(m.end(), {0, 1, 0, 1});
        return EthernetFrame(kHostMac, kGwMac, 0x0800,
                             Ipv4Udp(qetaDnsIP[index].address, kAdapterIp, 53, 53, m));
    }

    void Probe() {
        PacketLock lock;
        DNS_FindAliveDnsServers(0);
    }

    void MarkAlive() {
        Probe();
        // Called for its side effect: it discards the probes just sent, so a test that counts
        // probes later sees its own alone.
        Probes();
        for (uint32_t i = 0; i < 2; ++i) {
            Bytes a = ProbeAnswer(i);
            // The answer marks its server alive and is then dropped, since the host never asked
            // for it.
            ASSERT_EQ(Check(1, &a), 1) << "a probe answer never reaches the host";
        }
    }

    static void ExpectChecksumsGood(const Bytes& frame) {
        const uint8_t* ip = frame.data() + 14;
        const uint32_t hl = (ip[0] & 0x0F) * 4u;
        // Summing a header together with its own checksum gives 0 when it is right. A changed
        // address alters the IP checksum and, through the pseudo-header, the UDP one as well, so a
        // rewritten frame is checked for both.
        EXPECT_EQ(InternetChecksum(ip, hl), 0);
        EXPECT_EQ(IsInvalidUdpTcpChkSum(LoadBE32(ip + 12), LoadBE32(ip + 16), ip[9], ip + hl,
                                        LoadBE16(ip + 2) - hl),
                  0);
    }
};

TEST_F(DnsRedirectTest, ProbesEveryListedServerThroughTheTunnel) {
    Probe();
    EXPECT_EQ(qetaDnsIPCount, 2);
    const auto probes = Probes();
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0], std::make_pair(kServer1, uint16_t{1}));  // written 01 00
    EXPECT_EQ(probes[1], std::make_pair(kServer2, uint16_t{2}));
}

TEST_F(DnsRedirectTest, QueryGoesToTheServerAndTheAnswerComesBackFromTheOneAsked) {
    Bytes early = QueryFrame(kAsked);
    // The servers are listed but none is alive yet. The query is dropped rather than sent on to
    // the address the host asked.
    EXPECT_EQ(Check(0, &early), 1) << "no server has answered yet";

    MarkAlive();
    EXPECT_EQ(qetaDnsIP[0].alive, 1u);
    EXPECT_EQ(qetaDnsIP[1].alive, 1u);

    Bytes query = QueryFrame(kAsked);
    ASSERT_EQ(Check(0, &query), 0);
    // Offset 14 + 16 is the IPv4 destination behind the Ethernet header. Both servers are alive,
    // and the first in the list is taken.
    EXPECT_EQ(LoadBE32(query.data() + 14 + 16), kServer1);
    ExpectChecksumsGood(query);

    Bytes answer = AnswerFrame(kServer1);
    ASSERT_EQ(Check(1, &answer), 0);
    // The source address at 14 + 12 and the source MAC at bytes 6 to 11 are put back to those of
    // the server the host asked. Without this the host would get an answer from an address it sent
    // nothing to.
    EXPECT_EQ(LoadBE32(answer.data() + 14 + 12), kAsked);
    EXPECT_EQ(Bytes(answer.begin() + 6, answer.begin() + 12), kAskedMac);
    ExpectChecksumsGood(answer);
    EXPECT_EQ(qetaDnsIP[0].unanswered, 0u);
}

TEST_F(DnsRedirectTest, TsharkReadsTheRewrittenFramesAndTheProbes) {
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    MarkAlive();
    Bytes query = QueryFrame(kAsked);
    ASSERT_EQ(Check(0, &query), 0);
    Bytes answer = AnswerFrame(kServer1);
    ASSERT_EQ(Check(1, &answer), 0);
    char ids[2][8];
    // The identifier starts at byte 42, after 14 bytes of Ethernet, 20 of IPv4 and 8 of UDP. It is
    // read from the frames, so the expected text does not depend on the identifiers in the
    // generated messages.
    std::snprintf(ids[0], sizeof(ids[0]), "0x%02x%02x", query[42], query[43]);
    std::snprintf(ids[1], sizeof(ids[1]), "0x%02x%02x", answer[42], answer[43]);
    EXPECT_EQ(TsharkChecked(Pcap("dns_redirected", {query, answer}),
                            "-e eth.src -e ip.src -e ip.dst -e dns.id -e dns.qry.name -e dns.a"),
              std::string("02:00:00:00:00:0a,192.168.1.10,10.1.0.53,") + ids[0] +
                  ",www.example.com,\n02:00:00:00:00:53,192.0.2.53,192.168.1.10," + ids[1] +
                  ",www.example.com,192.0.2.10\n");

    // The probes as the gateway opens them, framed again for tshark.
    Probe();
    std::vector<Bytes> inner;
    for (const Bytes& f : Sent(kglue::Path::Wire)) {
        const gwsim::DataMessage m = Open(f);
        ASSERT_GE(m.payload.size(), 8u);
        // The payload still begins with the probe's UDP header here, so its checksum is tested
        // against the inner addresses. The frame built below gets a new UDP header, and tshark
        // could no longer see a wrong one.
        EXPECT_EQ(IsInvalidUdpTcpChkSum(kAdapterIp, Get32(m.peer, 0), 17, m.payload.data(),
                                        static_cast<uint32_t>(m.payload.size())),
                  0);
        inner.push_back(EthernetFrame(kGwMac, kHostMac, 0x0800,
                                      Ipv4Udp(kAdapterIp, Get32(m.peer, 0), 53, 53,
                                              Bytes(m.payload.begin() + 8, m.payload.end()))));
    }
    // tshark reads identifiers high byte first, so the bytes 01 00 show as 0x0100 where Probes()
    // gives 1.
    EXPECT_EQ(TsharkChecked(Pcap("dns_probes", inner),
                            "-e ip.dst -e dns.id -e dns.flags -e dns.qry.name -e dns.qry.type"),
              "10.1.0.53,0x0100,0x0100,probe.dns.invalid,1\n"
              "10.1.0.54,0x0200,0x0100,probe.dns.invalid,1\n");
}

TEST_F(DnsRedirectTest, AnswersThatMatchNoFreshQueryAreDropped) {
    MarkAlive();
    Bytes query = QueryFrame(kAsked);
    ASSERT_EQ(Check(0, &query), 0);
    struct Row {
        const char* name;
        uint32_t src;
        uint16_t dport;
        int32_t ticks_later;
        int32_t verdict;
    } rows[] = {
        {"FromAnotherAddress", kOther, kDnsClientPort, 0, 1},
        {"ToAnotherPort", kServer1, 5354, 0, 1},
        {"JustInTime", kServer1, kDnsClientPort, 1080, 0},
        {"OneTickTooLate", kServer1, kDnsClientPort, 1081, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        {
            Bytes q = QueryFrame(kAsked);
            // Sets the clock back and sends a new query before each row, so the waiting time is
            // counted from tick 100 and no row depends on what the previous answer did. An answer
            // at 1180 still passes; one at 1181 is dropped.
            curtick = 100;
            ASSERT_EQ(Check(0, &q), 0);
        }
        curtick = 100 + r.ticks_later;
        Bytes a = EthernetFrame(kHostMac, kGwMac, 0x0800,
                                Ipv4Udp(r.src, kAdapterIp, 53, r.dport, DnsMessage("AnswerWithPointers")));
        EXPECT_EQ(Check(1, &a), r.verdict);
    }
}

TEST_F(DnsRedirectTest, AServerSilentForElevenQueriesAndAMinuteIsLeftForTheNext) {
    MarkAlive();
    std::vector<uint32_t> went;
    // Eleven queries without an answer, the last one 1081 ticks after the first. The ten up to
    // tick 1000 stay with the first server, although several are already unanswered; the eleventh
    // at 1181 is over both limits and goes to the second server.
    const int32_t ticks[] = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1181};
    for (const int32_t t : ticks) {
        curtick = t;
        Bytes q = QueryFrame(kAsked);
        ASSERT_EQ(Check(0, &q), 0);
        went.push_back(LoadBE32(q.data() + 14 + 16));
    }
    for (size_t i = 0; i + 1 < went.size(); ++i) {
        EXPECT_EQ(went[i], kServer1) << i;
    }
    EXPECT_EQ(went.back(), kServer2);
    EXPECT_EQ(qetaDnsIP[0].alive, 0u) << "the silent server is probed again";
    // MarkAlive() has emptied the capture, so the one probe found here was sent by the change of
    // server and goes to the silent one.
    const auto probes = Probes();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].first, kServer1);
}

TEST_F(DnsRedirectTest, QueriesWithoutAnyServerAreDropped) {
    {
        PacketLock lock;
        // Cuts the configuration down to its header, in both places that hold the length. The next
        // probe run rebuilds the list from it, finds no entry and leaves the list empty.
        client.dyncfg_len = 16;
        StoreLE16(client.dyncfg + 6, 16);
        DNS_FindAliveDnsServers(0);
    }
    EXPECT_EQ(qetaDnsIPCount, 0);
    Bytes q = QueryFrame(kAsked);
    EXPECT_EQ(Check(0, &q), 1);
    EXPECT_TRUE(Probes().empty());
}

TEST_F(DnsRedirectTest, UpdateServersSeeOnlyTheHostsOwnAdditions) {
    const uint32_t servers[] = {kUpdateServer};
    DNS_SetUpdateServers(servers, 1);
    // Verdict 0 lets the message through and 1 drops it. An UPDATE passes if it adds a record for
    // the tunnel address, be it an A or a PTR; a mere deletion is held. In the last row the same
    // own addition is held because there is no tunnel address to match.
    struct Row {
        const char* message;
        uint32_t tunnel;
        int32_t verdict;
    } rows[] = {
        {"Query", DnsTunnelAddress(), 0},
        {"UpdateAddingOwnA", DnsTunnelAddress(), 0},
        {"UpdateAddingOwnPtr", DnsTunnelAddress(), 0},
        {"UpdateAddingForeignA", DnsTunnelAddress(), 1},
        {"UpdateDeletingOnly", DnsTunnelAddress(), 1},
        {"UpdateAddingOwnA", 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        SetTunnelAddress(r.tunnel);
        Bytes q = QueryFrame(kUpdateServer, DnsMessage(r.message));
        const Bytes before = q;
        EXPECT_EQ(Check(0, &q), r.verdict);
        EXPECT_EQ(q, before) << "nothing to an update server is rewritten";
    }
    // A malformed message passes: only a well-formed foreign UPDATE is held.
    Bytes cut = DnsMessage("UpdateAddingForeignA");
    // Keeps the 12-byte header and 8 bytes more. Over UDP such a cut is malformed and not foreign,
    // whereas a cut UPDATE in a TCP segment counts as foreign.
    cut.resize(20);
    Bytes q = QueryFrame(kUpdateServer, cut);
    EXPECT_EQ(Check(0, &q), 0);
    // Answers from an update server pass unchanged.
    Bytes a = AnswerFrame(kUpdateServer);
    EXPECT_EQ(Check(1, &a), 0);
}

TEST_F(DnsRedirectTest, EachUpdateOfATcpSegmentIsJudgedOnItsOwn) {
    const uint32_t servers[] = {kUpdateServer};
    DNS_SetUpdateServers(servers, 1);
    SetTunnelAddress(DnsTunnelAddress());
    TcpFields t;
    t.sport = kDnsClientPort;
    t.dport = 53;
    for (const DnsUpdateSegment& r : DnsUpdateSegments()) {
        SCOPED_TRACE(r.name);
        const Bytes ip = Ipv4Tcp(kAdapterIp, kUpdateServer, t, r.payload);
        const Classified c = Inspect(ip);
        EXPECT_EQ(c.result, DNS_QUERY);
        EXPECT_EQ(c.update, 1);
        EXPECT_EQ(c.foreign, r.foreign ? 1 : 0);
        Bytes q = EthernetFrame(kAskedMac, kHostMac, 0x0800, ip);
        // The verdict follows the foreign flag of the whole segment. One foreign message holds
        // back its neighbours too, as they share the packet.
        EXPECT_EQ(Check(0, &q), r.foreign ? 1 : 0) << "held only when a message is foreign";
    }
}

TEST_F(DnsRedirectTest, TheGatewayModeFlagHoldsProbesUntilTheMarkerAllowsThem) {
    const uint32_t servers[] = {kUpdateServer};
    DNS_SetUpdateServers(servers, 1);
    // While bit 0x8 is set and the marker lacks 0x4, no probe goes out. No server can then become
    // alive, so ordinary queries are dropped, but a query to an update server still passes because
    // it needs no redirection.
    client.gw_flags = 0x8;
    Probe();
    EXPECT_TRUE(Probes().empty());
    Bytes q = QueryFrame(kAsked);
    EXPECT_EQ(Check(0, &q), 1) << "no query leaves the tunnel";
    Bytes u = QueryFrame(kUpdateServer);
    EXPECT_EQ(Check(0, &u), 0);

    // Bit 0x8 stays set; the marker's 0x4 alone is enough to let both probes out again.
    client.dns_marker = 0x4;
    Probe();
    EXPECT_EQ(Probes().size(), 2u);
}

TEST_F(DnsRedirectTest, NothingIsRedirectedWhileTheTunnelIsDown) {
    MarkAlive();
    // One below the connected state. The servers are still marked alive, yet the query passes
    // unchanged: without a tunnel the host's DNS traffic is left alone instead of being dropped.
    client.state = CLIENT_STATE_CONNECTED - 1;
    Bytes q = QueryFrame(kAsked);
    const Bytes before = q;
    EXPECT_EQ(Check(0, &q), 0);
    EXPECT_EQ(q, before);
}

TEST_F(DnsRedirectTest, UpdateServerSetKeepsTheFirstSixteenDistinctNonZero) {
    // Leaving out zeros and repeats gives 1 to 17 in this order. The set holds sixteen, so it ends
    // up as 1 to 16 and the 17 is not taken in.
    const Bytes data = Le32Bytes({0, 1, 2, 2, 3, 0, 4, 5, 6, 1, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                  16, 17});
    const FilterAnswer a = FilterRequest(46, data);
    EXPECT_EQ(a.ret, 24);
    ASSERT_EQ(dnsUpdateServersCount, 16);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(dnsUpdateServers[i], i + 1);
    }
    EXPECT_EQ(DNS_IsUpdateServer(16), 1);
    EXPECT_EQ(DNS_IsUpdateServer(17), 0);
    EXPECT_EQ(DNS_IsUpdateServer(0), 0);

    // Seven bytes are not a whole number of 4-byte addresses, so the request fails with -2 before
    // the set is touched. An empty request is valid and clears the set.
    EXPECT_EQ(FilterRequest(46, Bytes(7, 1)).ret, -2);
    EXPECT_EQ(dnsUpdateServersCount, 16) << "a bad length changes nothing";
    EXPECT_EQ(FilterRequest(46, {}).ret, 24);
    EXPECT_EQ(dnsUpdateServersCount, 0);
}

// The whole way through the receive handler: the host's frames into the
// tunnel, the gateway simulator opening them for its DNS servers, and their
// answers sealed back.
class DnsThroughTheGatewayTest : public DnsRedirectTest {
protected:
    // The inner packets of the tunnel datagrams sent since the last call.
    std::vector<Bytes> GatewayReceives() {
        std::vector<Bytes> inner;
        for (const Bytes& w : Sent(kglue::Path::Wire)) {
            EXPECT_EQ(LoadBE32(w.data() + 14 + 16), kGateway);
            const gwsim::DataMessage m = Open(w);
            // Puts an IPv4 header back in front of the opened payload, with the adapter as source
            // and the message's peer as destination, so that a simulated server can read it as a
            // packet.
            inner.push_back(Ipv4Packet(m.protocol, kAdapterIp, LoadBE32(m.peer.data()), m.payload));
        }
        kglue::ClearCaptured();
        return inner;
    }

    // The answer of the server the packet is for, sealed and received from
    // the gateway: the frames the host got.
    std::vector<Bytes> Serve(const Bytes& inner) {
        // Chosen by the packet's destination address. Whatever is not for the first server goes to
        // the second, so callers pass packets for these two alone.
        gwsim::DnsServer* server = LoadBE32(inner.data() + 16) == kServer1 ? &s1_ : &s2_;
        const Bytes answer = server->Answer(inner);
        EXPECT_FALSE(answer.empty()) << server->error();
        // The capture is emptied just before the answer is received, so the frames returned are
        // those this answer caused. An empty result means that nothing reached the host.
        kglue::ClearCaptured();
        EXPECT_EQ(FromNetwork(GatewayDatagram(answer, &counter_)), 1);
        return Sent(kglue::Path::Host);
    }

    gwsim::DnsServer s1_{kServer1}, s2_{kServer2};
    uint32_t counter_ = 0;
};

TEST_F(DnsThroughTheGatewayTest, AQueryIsAnsweredFromTheServerTheHostAsked) {
    // The connection keys set: both servers probed; their name errors mark
    // them alive and never reach the host.
    kglue::ClearCaptured();
    Probe();
    const auto probes = GatewayReceives();
    ASSERT_EQ(probes.size(), 2u);
    for (const Bytes& p : probes) {
        EXPECT_TRUE(Serve(p).empty()) << "a probe answer reached the host";
    }
    // Each server refused one probe with a name error. That is enough to count as alive, as an
    // answer of this kind still shows that the server can be reached.
    EXPECT_EQ(s1_.refused() + s2_.refused(), 2u);
    EXPECT_EQ(qetaDnsIP[0].alive, 1u);
    EXPECT_EQ(qetaDnsIP[1].alive, 1u);

    // The host asks 192.0.2.53 from port 5353; the listed server gets it.
    const Bytes query = DnsMessage("Query");
    s1_.reply = DnsMessage("AnswerWithPointers");
    ASSERT_EQ(kglue::Inject(entry_->netdev, 1,
                            EthernetFrame(kAskedMac, kHostMac, 0x0800,
                                          Ipv4Udp(kAdapterIp, kAsked, kDnsClientPort, 53, query))),
              1);
    const auto inner = GatewayReceives();
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(LoadBE32(inner[0].data() + 16), kServer1);
    EXPECT_EQ(LoadBE16(inner[0].data() + 20), kDnsClientPort);
    // The inner packet has 20 bytes of IPv4 and 8 of UDP header, so the DNS message starts at 28.
    // It must be the host's query byte for byte: redirection changes the address, not the message.
    EXPECT_EQ(Bytes(inner[0].begin() + 28, inner[0].end()), query);

    const auto host = Serve(inner[0]);
    EXPECT_EQ(s1_.queries(), 1u);
    ASSERT_EQ(host.size(), 1u);
    const Bytes& f = host[0];
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), kAskedMac);
    EXPECT_EQ(LoadBE32(f.data() + 14 + 12), kAsked);
    EXPECT_EQ(LoadBE32(f.data() + 14 + 16), kAdapterIp);
    EXPECT_EQ(LoadBE16(f.data() + 34), 53);
    EXPECT_EQ(LoadBE16(f.data() + 36), kDnsClientPort);
    Bytes want = s1_.reply;
    // The server answers with the identifier of the query it got, so the first two bytes of the
    // prepared reply are replaced before the comparison.
    want[0] = query[0];
    want[1] = query[1];
    EXPECT_EQ(Bytes(f.begin() + 42, f.end()), want);
    ExpectChecksumsGood(f);
    EXPECT_EQ(qetaDnsIP[0].unanswered, 0u);
}

}  // namespace
}  // namespace ktest

namespace ktest {
namespace {

class DnsExtractTest : public IpPathTest {};

TEST_F(DnsExtractTest, QuestionNameAndAnswerAddresses) {
    const Bytes query = DnsMessage("Query");
    // Takes the message as a start and an end pointer and returns an allocated string, which the
    // caller has to release with MVFree. Null means that no name could be read.
    char* host = ExtractHostFromDns(query.data(), query.data() + query.size());
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host, "www.example.com");
    MVFree(host);

    const Bytes answer = DnsMessage("AnswerWithPointers");
    uint32_t* addresses = nullptr;
    ASSERT_EQ(ExtractIPVecFromDns(answer.data(), answer.data() + answer.size(), &addresses), 1);
    ASSERT_NE(addresses, nullptr);
    EXPECT_EQ(addresses[0], 0xC000020Au);
    MVFree(addresses);
    // A message without answers gives 0 and sets the pointer to null, which also clears the value
    // left from the array freed above.
    EXPECT_EQ(ExtractIPVecFromDns(query.data(), query.data() + query.size(), &addresses), 0);
    EXPECT_EQ(addresses, nullptr);

    // Cuts: the A answer (a 2-byte pointer, 10 bytes, 4 of data) ends 16
    // bytes after the question; what follows it is not read.
    const size_t answer_end = query.size() + 16;
    for (size_t k = 0; k < answer.size(); ++k) {
        const int32_t n = ExtractIPVecFromDns(answer.data(), answer.data() + k, &addresses);
        // A cut before the end of the address record gives -1 and no array, not a partial list.
        // Once those 16 bytes are there the count is 1, even if later records are cut off.
        EXPECT_EQ(n, k < answer_end ? -1 : 1) << k << " bytes";
        EXPECT_EQ(addresses == nullptr, k < answer_end);
        MVFree(addresses);
    }
}

TEST_F(DnsExtractTest, NamesItRefuses) {
    const Bytes header = {0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    auto with = [&](const Bytes& name) {
        Bytes m = header;
        m.insert(m.end(), name.begin(), name.end());
        m.insert(m.end(), {0, 1, 0, 1});
        return m;
    };
    // A label holds at most 63 bytes. A length byte of 64 has the upper bits 01, which mark
    // neither a label nor a pointer.
    Bytes long_label = {64};
    long_label.insert(long_label.end(), 64, 'a');
    long_label.push_back(0);
    Bytes too_long;
    // Five labels of 50 letters, each with its length byte, and the root make 5 * 51 + 1 = 256
    // bytes, or 254 characters when written with dots.
    for (int i = 0; i < 5; ++i) {
        too_long.push_back(50);
        too_long.insert(too_long.end(), 50, 'b');
    }
    too_long.push_back(0);
    Bytes two_questions = with({1, 'a', 0});
    // Byte 5 is the low byte of the question count, so the header now claims two questions though
    // one follows.
    two_questions[5] = 2;
    // Each message must give null. With a bare pointer as its name the message is 12 + 2 + 4 = 18
    // bytes, so a pointer to 20 leads past the end, and one to 12 leads back to itself and would
    // be followed forever without a check. The Cut row is a header that announces a question and
    // then stops.
    struct Row {
        const char* name;
        Bytes message;
    } rows[] = {
        {"Root", with({0})},
        {"PointerForward", with({0xC0, 20})},
        {"PointerToItself", with({0xC0, 12})},
        {"LabelOf64", with(long_label)},
        {"LongerThan252", with(too_long)},
        {"TwoQuestions", two_questions},
        {"Cut", Bytes(header.begin(), header.end())},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ExtractHostFromDns(r.message.data(), r.message.data() + r.message.size()), nullptr)
            << r.name;
    }
}

}  // namespace
}  // namespace ktest
