// The firewall's IPv4 and TCP checks: the state table, timeouts and their
// settings, bounded header reads, and the reset frames as tshark reads them.
#include <cstring>

#include "cli_guard.h"
#include "control_request.h"
#include "firewall.h"
#include "fw_ip.h"
#include "ip_path_test.h"
#include "packet_record.h"
#include "tshark.h"

namespace ktest {
namespace {

constexpr uint32_t kLocal = 0x0A000001, kRemote = 0x0A000002;

class FwTcpTest : public IpPathTest {
protected:
    void TearDown() override {
        const uint32_t defaults[5] = {2, 1, 0, 60, 10};
        FW_IP_SetFirewallParams(defaults);
        f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT = 810;
        FLT_IPH_DEFTTL = 64;
        IpPathTest::TearDown();
    }
    // A segment through the IPv4 check; out: the session.
    int32_t Check(uint8_t flags, int32_t direction, uint32_t seq = 100, uint32_t ack = 200,
                  const Bytes& options = {}, const Bytes& data = {},
                  FirewallSession** out = nullptr) {
        TcpFields t;
        t.sport = direction ? 40000 : 443;
        t.dport = direction ? 443 : 40000;
        t.seq = seq;
        t.ack = ack;
        t.flags = flags;
        t.options = options;
        const Bytes ip = direction ? Ipv4Tcp(kLocal, kRemote, t, data) : Ipv4Tcp(kRemote, kLocal, t, data);
        Bytes frame = direction ? EthernetFrame(kGwMac, kHostMac, 0x0800, ip)
                                : EthernetFrame(kHostMac, kGwMac, 0x0800, ip);
        FirewallSession* s = nullptr;
        PacketLock lock;
        const int32_t r = FW_IP_CheckPacket(FW_KIND_LOCAL, &entry_->filter, frame.data(),
                                            frame.data() + 14, static_cast<uint32_t>(frame.size()),
                                            direction, &s);
        if (out) {
            *out = s;
        }
        return r;
    }
};

struct Step {
    uint8_t flags;
    int32_t direction;
};

struct StateRow {
    const char* name;
    std::vector<Step> steps;
    uint8_t fin_state, syn_count;
    uint64_t timeout;
};

TEST_F(FwTcpTest, TheStateTable) {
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
            FIREWALL_RemoveAllSessions(FW_KIND_ANY);
        }
        FirewallSession* s = nullptr;
        for (const Step& st : r.steps) {
            ASSERT_EQ(Check(st.flags, st.direction, 100, 200, {}, {}, &s), 0);
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->tcp.fin_state, r.fin_state);
        EXPECT_EQ(s->tcp.syn_count, r.syn_count);
        EXPECT_EQ(s->close_tick - fw_curtick, r.timeout);
    }
    // Segments of connections the table does not know.
    {
        PacketLock lock;
        FIREWALL_RemoveAllSessions(FW_KIND_ANY);
    }
    EXPECT_EQ(Check(0x10, 0, 5, 6), 1);
    EXPECT_EQ(Check(0x04, 1, 5, 6), 1);
}

TEST_F(FwTcpTest, HeaderReadsStayWithinThePacket) {
    // A SYN whose TCP part is one byte; a data offset of 15 over 20 bytes;
    // a data offset below 5.
    Bytes one = Ipv4Packet(6, kRemote, kLocal, Bytes{0x02});
    Bytes fifteen = Ipv4Tcp(kRemote, kLocal, TcpFields{443, 40000, 1, 0, 0x02, 65535, {}}, {});
    fifteen[20 + 12] = 0xF0;
    Bytes four = Ipv4Tcp(kRemote, kLocal, TcpFields{443, 40000, 1, 0, 0x02, 65535, {}}, Bytes(8, 0));
    four[20 + 12] = 0x40;
    for (Bytes* ip : {&one, &fifteen, &four}) {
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
    const FilterAnswer a = FilterRequest(23, Le32Bytes({121, 0, 45, 0, 0, 0x28, 0x40}));
    EXPECT_EQ(a.ret, 24);
    EXPECT_EQ(f_FW_TCP_SESSION_CLOSEAFTERFIN_TIMEOUT, 2160u) << "121 minutes is out of range";
    EXPECT_EQ(f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT, 48600u);
    EXPECT_EQ(f_FW_TCP_SESSION_IDLE_TIMEOUT, 64800u);
    EXPECT_EQ(FLT_IPH_TOS, 0x28);
    EXPECT_EQ(FLT_IPH_DEFTTL, 0x40);
    EXPECT_EQ(FilterRequest(23, Bytes(27, 0)).ret, -2);
}

TEST_F(FwTcpTest, ResetFramesAsTsharkReadsThem) {
    const Bytes ts_out = {1, 1, 8, 10, 0, 0, 0x10, 0, 0, 0, 0, 0};
    const Bytes ts_in = {1, 1, 8, 10, 0, 0, 0x20, 0, 0, 0, 0x10, 0};
    FirewallSession* s = nullptr;
    ASSERT_EQ(Check(0x02, 1, 1000, 0, ts_out), 0);
    ASSERT_EQ(Check(0x12, 0, 5000, 1001, ts_in), 0);
    ASSERT_EQ(Check(0x18, 1, 1001, 5001, ts_out, Bytes(10, 'd'), &s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tcp.timestamps, 1u);
    FLT_IPH_TOS = 0x10;
    kglue::ClearCaptured();
    {
        PacketLock lock;
        EXPECT_EQ(FW_TCP_RejectSession(s), 0);
    }
    const auto host = Sent(kglue::Path::Host);
    const auto wire = Sent(kglue::Path::Wire);
    ASSERT_EQ(host.size(), 1u);
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(host[0].size(), 66u);
    if (HaveTshark()) {
        EXPECT_EQ(TsharkChecked(Pcap("resets", {host[0], wire[0]}),
                                "-e ip.src -e ip.dst -e ip.dsfield -e ip.ttl -e tcp.srcport "
                                "-e tcp.seq_raw -e tcp.ack_raw -e tcp.flags "
                                "-e tcp.options.timestamp.tsval -e tcp.options.timestamp.tsecr"),
                  "10.0.0.2,10.0.0.1,0x10,64,443,5001,1011,0x0014,9192,4096\n"
                  "10.0.0.1,10.0.0.2,0x10,64,40000,1011,5001,0x0014,5096,8192\n");
    }
    // A tunnel session's reset goes to the local end only.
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
