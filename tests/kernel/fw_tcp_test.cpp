// The firewall's IPv4 and TCP checks: the state table, timeouts and their
// settings, bounded header reads, and the reset frames as tshark reads them.
#include <arpa/inet.h>

#include <cstring>

#include "cli_guard.h"
#include "control_request.h"
#include "firewall.h"
#include "firewall_defaults.h"
#include "fw_ip.h"
#include "ip_path_test.h"
#include "packet_record.h"
#include "tshark.h"

namespace ktest {
namespace {

// Feeds hand-built Ethernet frames to FW_IP_CheckPacket, where 0 means the segment passed and 1
// that it was refused, then looks at the session, the byte counter or the frames sent. Check
// builds both directions of one connection, so successive calls meet the same session. Sessions,
// settings and counters are global: the row-driven tests clear the table before each row, and
// TearDown puts the settings back. The FW_ and FIREWALL_ calls here are made with PacketLock held.
constexpr uint32_t kLocal = 0x0A000001, kRemote = 0x0A000002;

class FwTcpTest : public IpPathTest {
protected:
    void TearDown() override {
        // Control code 23 writes its settings to globals, so without this the next test would
        // start with changed timeouts.
        RestoreFirewallDefaults();
        IpPathTest::TearDown();
    }
    // A segment through the IPv4 check; out: the session.
    int32_t Check(uint8_t flags, int32_t direction, uint32_t seq = 100, uint32_t ack = 200,
                  const Bytes& options = {}, const Bytes& data = {},
                  FirewallSession** out = nullptr) {
        TcpFields t;
        // Direction 1 is the local host sending; 0 swaps ports, addresses and MACs, so both belong
        // to one connection.
        t.sport = direction ? 40000 : 443;
        t.dport = direction ? 443 : 40000;
        t.seq = seq;
        t.ack = ack;
        t.flags = flags;
        t.options = options;
        Bytes ip = direction ? Ipv4Tcp(kLocal, kRemote, t, data) : Ipv4Tcp(kRemote, kLocal, t, data);
        // Identifications follow the order of the calls; the reset test relies on this.
        SetIpv4Header(ip, 64, 0, ip_id_++, 0);
        Bytes frame = direction ? EthernetFrame(kGwMac, kHostMac, 0x0800, ip)
                                : EthernetFrame(kHostMac, kGwMac, 0x0800, ip);
        FirewallSession* s = nullptr;
        PacketLock lock;
        const int32_t r = FW_IP_CheckPacket(FW_KIND_LOCAL, &entry_->filter, frame.data(),
                                            frame.data() + 14, static_cast<uint32_t>(frame.size()),
                                            direction, &s);
        // A refusal overwrites the caller's pointer too, with null unless the check set s.
        if (out) {
            *out = s;
        }
        return r;
    }

    uint16_t ip_id_ = 1;  // identification of the next segment
};

struct Step {
    uint8_t flags;
    int32_t direction;
};

struct StateRow {
    const char* name;
    std::vector<Step> steps;
    uint8_t fin_state, syn_count;
    // Ticks left before the session closes, 1080 to the minute: 810 is 45 seconds, 64800 an hour.
    uint64_t timeout;
};

TEST_F(FwTcpTest, TheStateTable) {
    // Flags are raw TCP bits: 0x01 FIN, 0x02 SYN, 0x04 RST, 0x10 ACK. Repeated SYNs raise
    // syn_count to 3 at most and keep the short 810 ticks; a SYN-ACK reaches 3 at once and earns
    // 64800. One side's FIN leaves that timeout alone, FINs from both sides and an ACK cut it to
    // 2160, and a RST sets 1080 even beside a FIN. A SYN on a closing session starts it over with
    // fin_state 0 and syn_count 1.
    const StateRow rows[] = {
        {"Syn", {{0x02, 1}}, 0, 1, 810},
        {"RetransmittedSyn", {{0x02, 1}, {0x02, 1}}, 0, 2, 810},
        {"SynAck", {{0x02, 1}, {0x12, 0}}, 0, 3, 64800},
        {"MoreThanThreeSyns", {{0x02, 1}, {0x02, 1}, {0x02, 1}, {0x02, 1}}, 0, 3, 810},
        {"SynAndFin", {{0x03, 1}}, 3, 3, 2160},
        {"Rst", {{0x02, 1}, {0x12, 0}, {0x04, 0}}, 0, 3, 1080},
        {"FinThenAckInState1", {{0x02, 1}, {0x12, 0}, {0x01, 1}, {0x10, 0}}, 2, 3, 64800},
        {"AckInState3", {{0x02, 1}, {0x12, 0}, {0x01, 1}, {0x01, 0}, {0x01, 1}, {0x10, 0}},
         4, 3, 2160},
        {"FinRstAck", {{0x02, 1}, {0x12, 0}, {0x15, 1}}, 1, 3, 1080},
        {"SynOnAClosingSession", {{0x03, 1}, {0x02, 0}}, 0, 1, 810},
        {"BareSegment", {{0x02, 1}, {0x12, 0}, {0x00, 1}}, 0, 3, 64800},
    };
    for (const StateRow& r : rows) {
        SCOPED_TRACE(r.name);
        {
            PacketLock lock;
            // All rows share the same ports, so a session left by the row before would receive
            // this row's first step.
            FIREWALL_RemoveAllSessions(FW_KIND_ANY);
        }
        FirewallSession* s = nullptr;
        for (const Step& st : r.steps) {
            ASSERT_EQ(Check(st.flags, st.direction, 100, 200, {}, {}, &s), 0);
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->tcp.fin_state, r.fin_state);
        EXPECT_EQ(s->tcp.syn_count, r.syn_count);
        // close_tick is an absolute tick, so the current one is subtracted to get the time left.
        EXPECT_EQ(s->close_tick - fw_curtick, r.timeout);
    }
    // Segments of connections the table does not know.
    {
        PacketLock lock;
        FIREWALL_RemoveAllSessions(FW_KIND_ANY);
    }
    // With the table empty, an arriving ACK and an outgoing RST are refused, whereas a SYN opened
    // a session in the rows above.
    EXPECT_EQ(Check(0x10, 0, 5, 6), 1);
    EXPECT_EQ(Check(0x04, 1, 5, 6), 1);
}

TEST_F(FwTcpTest, OnlyEstablishedSessionsSampleThroughput) {
    FirewallSession* s = nullptr;
    ASSERT_EQ(Check(0x02, 1, 100, 0, {}, {}, &s), 0);
    ASSERT_EQ(Check(0x12, 0, 500, 101), 0);
    EXPECT_EQ(s->tcp.sample_time, 0u) << "half open when the SYN-ACK came";
    ASSERT_EQ(Check(0x10, 1, 101, 501), 0);
    EXPECT_EQ(s->tcp.sample_time, static_cast<uint64_t>(kglue::Clock().time64));
    ASSERT_EQ(Check(0x18, 0, 501, 101, {}, Bytes(100, 'd')), 0);
    // 20 + 20 header bytes and 100 of data. The ACK that took the first sample added none of its
    // own 40.
    EXPECT_EQ(fw_datalen, 140u);
    // The FIN is sampled as the session was; what follows it is not.
    ASSERT_EQ(Check(0x11, 1, 101, 601), 0);
    ASSERT_EQ(Check(0x10, 0, 601, 102), 0);
    EXPECT_EQ(s->tcp.sample_time, 0u) << "closing";
    EXPECT_EQ(fw_datalen, 180u);
}

TEST_F(FwTcpTest, HeaderReadsStayWithinThePacket) {
    // A SYN whose TCP part is one byte; a data offset of 15 over 20 bytes;
    // a data offset below 5.
    Bytes one = Ipv4Packet(6, kRemote, kLocal, Bytes{0x02});
    Bytes fifteen = Ipv4Tcp(kRemote, kLocal, TcpFields{443, 40000, 1, 0, 0x02, 65535, {}}, {});
    // The upper half of TCP byte 12 is the header length in 32-bit words: 0xF0 claims 15 * 4 = 60
    // bytes where only 20 follow the IPv4 header.
    fifteen[20 + 12] = 0xF0;
    Bytes four = Ipv4Tcp(kRemote, kLocal, TcpFields{443, 40000, 1, 0, 0x02, 65535, {}}, Bytes(8, 0));
    // 4 * 4 = 16 bytes is less than the fixed 20-byte TCP header, although the packet itself is
    // long enough.
    four[20 + 12] = 0x40;
    for (Bytes* ip : {&one, &fifteen, &four}) {
        // Arriving headers have their checksum verified, so it must be right here, or the refusal
        // would prove nothing about the TCP part.
        SetIpv4Header(*ip, 64, 0, 1, 0);
        Bytes frame = EthernetFrame(kHostMac, kGwMac, 0x0800, *ip);
        frame.resize(std::max<size_t>(frame.size(), 34));
        PacketLock lock;
        EXPECT_EQ(FW_IP_CheckPacket(0, &entry_->filter, frame.data(), frame.data() + 14,
                                    static_cast<uint32_t>(frame.size()), 0, nullptr),
                  1);
    }
    // A 60-byte header in a 54-byte frame: its end lies beyond the frame.
    {
        Bytes syn = Ipv4Tcp(kRemote, kLocal, TcpFields{443, 40000, 1, 0, 0x02, 65535, {}}, {});
        // The claimed header ends at 14 + 60 = 74. Direction 1 is used because its header checksum
        // is not verified, so the changed byte cannot cause the refusal that way.
        syn[0] = 0x4F;
        Bytes f = EthernetFrame(kHostMac, kGwMac, 0x0800, syn);
        PacketLock lock;
        EXPECT_EQ(FW_IP_CheckPacket(0, &entry_->filter, f.data(), f.data() + 14, 54, 1, nullptr), 1);
    }
    Bytes bad = Ipv4Tcp(kRemote, kLocal, TcpFields{443, 40000, 1, 0, 0x02, 65535, {}}, {});
    bad[10] ^= 1;
    Bytes frame = EthernetFrame(kHostMac, kGwMac, 0x0800, bad);
    PacketLock lock;
    EXPECT_EQ(FW_IP_CheckPacket(0, &entry_->filter, frame.data(), frame.data() + 14, 54, 0, nullptr), 1)
        << "arriving with a bad header checksum";
    EXPECT_EQ(FW_IP_CheckPacket(0, &entry_->filter, frame.data(), frame.data() + 14, 54, 1, nullptr), 0)
        << "the local host's header is not verified";
}

TEST_F(FwTcpTest, TimeoutSettingsOfControlCode23) {
    // Seven words, the last two being TOS and TTL. The third, 45 minutes, becomes 45 * 1080 =
    // 48600 ticks; the idle timeout, whose word is zero, keeps its 64800.
    const FilterAnswer a = FilterRequest(23, Le32Bytes({121, 0, 45, 0, 0, 0x28, 0x40}));
    EXPECT_EQ(a.ret, 24);
    EXPECT_EQ(f_FW_TCP_SESSION_CLOSEAFTERFIN_TIMEOUT, 2160u) << "121 minutes is out of range";
    EXPECT_EQ(f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT, 48600u);
    EXPECT_EQ(f_FW_TCP_SESSION_IDLE_TIMEOUT, 64800u);
    EXPECT_EQ(FLT_IPH_TOS, 0x28);
    EXPECT_EQ(FLT_IPH_DEFTTL, 0x40);
    // One byte short of seven words, the whole request is refused.
    EXPECT_EQ(FilterRequest(23, Bytes(27, 0)).ret, -2);
}

struct ResetRow {
    const char* name;
    Bytes out_options, in_options;
    // tshark's fields of the frame to the host (54 bytes sent as 60, or 66)
    const char* host;
    const char* wire;  // and of the one to the network
};

TEST_F(FwTcpTest, ResetFramesAsTsharkReadsThem) {
    // TSval 0x1000 from the local host, 0x2000 (echoing 0x1000) from the
    // remote one; identifications 0x100, 0x101, 0x102 in packet order.
    const ResetRow rows[] = {
        {"Timestamps", {1, 1, 8, 10, 0, 0, 0x10, 0, 0, 0, 0, 0},
         {1, 1, 8, 10, 0, 0, 0x20, 0, 0, 0, 0x10, 0},
         "66,02:00:00:00:00:0a,52,0x0102,10.0.0.2,10.0.0.1,0x10,48,443,40000,5001,1011,0x0014,"
         "9192,4096\n",
         "66,02:00:00:00:00:01,52,0x0103,10.0.0.1,10.0.0.2,0x10,48,40000,443,1011,5001,0x0014,"
         "5096,8192\n"},
        {"Plain", {}, {},
         "60,02:00:00:00:00:0a,40,0x0102,10.0.0.2,10.0.0.1,0x10,48,443,40000,5001,1011,0x0014,,\n",
         "60,02:00:00:00:00:01,40,0x0103,10.0.0.1,10.0.0.2,0x10,48,40000,443,1011,5001,0x0014,,\n"},
    };
    // The resets must show this TOS and TTL, not the TTL 64 of the segments that built the
    // session.
    ASSERT_EQ(FilterRequest(23, Le32Bytes({0, 0, 0, 0, 0, 0x10, 48})).ret, 24);
    for (const ResetRow& r : rows) {
        SCOPED_TRACE(r.name);
        {
            PacketLock lock;
            FIREWALL_RemoveAllSessions(FW_KIND_ANY);
        }
        // The segments carry 0x100 out, 0x101 in and 0x102 out. Each reset takes the last
        // identification of the end it speaks for plus one: 0x102 for the remote end, 0x103 for
        // the local one.
        ip_id_ = 0x100;
        FirewallSession* s = nullptr;
        ASSERT_EQ(Check(0x02, 1, 1000, 0, r.out_options), 0);
        ASSERT_EQ(Check(0x12, 0, 5000, 1001, r.in_options), 0);
        // Ten data bytes move the local sequence number from 1001 to 1011, which both resets must
        // reflect. With timestamps, each TSval is that end's last one plus 1000: 0x2000 + 1000 =
        // 9192 and 0x1000 + 1000 = 5096.
        ASSERT_EQ(Check(0x18, 1, 1001, 5001, r.out_options, Bytes(10, 'd'), &s), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->tcp.timestamps, r.out_options.empty() ? 0u : 1u);
        {
            PacketLock lock;
            kglue::ClearCaptured();
            EXPECT_EQ(FW_TCP_RejectSession(s), 0);
        }
        // The local end's reset goes to the host, the remote end's to the
        // network; the session keeps the identifications they carry.
        const auto host = Sent(kglue::Path::Host);
        const auto wire = Sent(kglue::Path::Wire);
        ASSERT_EQ(host.size(), 1u);
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(ntohs(s->tcp.remote_ip_id), 0x102);
        EXPECT_EQ(ntohs(s->tcp.local_ip_id), 0x103);
        ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
        const std::string fields =
            "-e frame.len -e eth.dst -e ip.len -e ip.id -e ip.src -e ip.dst -e ip.dsfield "
            "-e ip.ttl -e tcp.srcport -e tcp.dstport -e tcp.seq_raw -e tcp.ack_raw -e tcp.flags "
            "-e tcp.options.timestamp.tsval -e tcp.options.timestamp.tsecr";
        // tshark prints one line per frame in capture order, so the host frame goes first, as in
        // the expected text.
        EXPECT_EQ(TsharkChecked(Pcap(std::string("resets_") + r.name, {host[0], wire[0]}), fields),
                  std::string(r.host) + r.wire);
    }
    // A tunnel session's reset goes to the local end only.
    FirewallSession* s = nullptr;
    ASSERT_EQ(Check(0x02, 1, 1000, 0, {}, {}, &s), 0);
    {
        PacketLock lock;
        s->kind = FW_KIND_TUNNEL;
        kglue::ClearCaptured();
        EXPECT_EQ(FW_TCP_RejectSession(s), 0);
    }
    EXPECT_EQ(Sent(kglue::Path::Host).size(), 1u);
    EXPECT_TRUE(Sent(kglue::Path::Wire).empty());
}

}  // namespace
}  // namespace ktest
