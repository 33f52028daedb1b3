// The firewall's UDP tracker: one session for both directions keyed by the
// ports, the identification of each side, the idle timeout and its setting,
// the throughput sample, and the datagrams it refuses.
#include <cstring>

#include "firewall.h"
#include "firewall_defaults.h"
#include "fw_ip.h"
#include "fw_udp.h"
#include "ip_path_test.h"

namespace ktest {
namespace {

constexpr uint32_t kUdpLocal = 0x0A000001, kUdpRemote = 0x0A000002;

class FwUdpTest : public IpPathTest {
protected:
    void TearDown() override {
        RestoreFirewallDefaults();
        IpPathTest::TearDown();
    }
    // The IPv4 packet of a datagram between 10.0.0.1:5353 and 10.0.0.2:53,
    // sent by the local host (direction 1) or arriving.
    static Bytes Datagram(int32_t direction, uint16_t id, size_t payload = 12) {
        Bytes ip = direction ? Ipv4Udp(kUdpLocal, kUdpRemote, 5353, 53, Bytes(payload, 'q'))
                             : Ipv4Udp(kUdpRemote, kUdpLocal, 53, 5353, Bytes(payload, 'a'));
        SetIpv4Header(ip, 64, 0, id, 0);
        return ip;
    }
    int32_t Check(const Bytes& ip, int32_t direction, FirewallSession** out = nullptr,
                  uint8_t kind = FW_KIND_LOCAL) {
        Bytes frame = direction ? EthernetFrame(kGwMac, kHostMac, 0x0800, ip)
                                : EthernetFrame(kHostMac, kGwMac, 0x0800, ip);
        PacketLock lock;
        return FW_UDP_CheckPacket(kind, &entry_->filter, frame.data(), frame.data() + 14,
                                  (ip[0] & 0x0F) * 4u, static_cast<uint32_t>(ip.size()), direction,
                                  out);
    }
};

TEST_F(FwUdpTest, OneSessionForBothDirectionsKeptForTheIdleTimeout) {
    FirewallSession* s = nullptr;
    ASSERT_EQ(Check(Datagram(1, 0x1111), 1, &s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->protocol, 17);
    EXPECT_EQ(s->local_ip, LoadLE32(Be32Bytes(kUdpLocal).data()));
    EXPECT_EQ(s->opened_outgoing, 1);
    EXPECT_EQ(s->reject, nullptr);
    const uint8_t key_and_ids[8] = {0x14, 0xE9, 0x00, 0x35, 0x11, 0x11, 0, 0};
    EXPECT_EQ(std::memcmp(s->proto_area, key_and_ids, 8), 0);
    EXPECT_EQ(s->close_tick - fw_curtick, 10800u);
    EXPECT_EQ(s->reject_on_close, 1);

    // The answer finds it; the remote side's identification is kept.
    {
        PacketLock lock;
        FIREWALL_Timer();
    }
    FirewallSession* answer = nullptr;
    ASSERT_EQ(Check(Datagram(0, 0x2222), 0, &answer), 0);
    EXPECT_EQ(answer, s);
    EXPECT_EQ(LoadBE16(s->proto_area + 6), 0x2222);
    EXPECT_EQ(LoadBE16(s->proto_area + 4), 0x1111);
    EXPECT_EQ(s->close_tick - fw_curtick, 10800u);
    uint32_t sessions = 0;
    FIREWALL_GetInformation(&sessions, nullptr, nullptr, nullptr);
    EXPECT_EQ(sessions, 1u);

    // Another local port is another session; the idle time follows code 23's
    // fifth word.
    const uint32_t words[5] = {0, 0, 0, 0, 5};
    FW_IP_SetFirewallParams(words);
    Bytes other = Ipv4Udp(kUdpLocal, kUdpRemote, 5354, 53, Bytes(4, 'q'));
    FirewallSession* second = nullptr;
    ASSERT_EQ(Check(other, 1, &second), 0);
    EXPECT_NE(second, s);
    EXPECT_EQ(second->close_tick - fw_curtick, 5400u);
}

TEST_F(FwUdpTest, ThroughputSamplesWithinTheGap) {
    FirewallSession* s = nullptr;
    ASSERT_EQ(Check(Datagram(1, 1), 1, &s), 0);
    EXPECT_EQ(s->udp.sample_time, 0u) << "a new session has no sample";
    ASSERT_EQ(Check(Datagram(1, 2), 1), 0);
    const uint64_t first = s->udp.sample_time;
    EXPECT_EQ(first, static_cast<uint64_t>(kglue::Clock().time64));
    // Within the gap: the datagram's bytes count, and the sample moves on.
    const Bytes answer = Datagram(0, 3, 100);
    ASSERT_EQ(Check(answer, 0, nullptr, FW_KIND_TUNNEL), 0);
    EXPECT_EQ(fw_datalen, answer.size());
    EXPECT_EQ(fw_TUNdatalen, answer.size());
    // A second later, beyond the gap: no bytes, no sample.
    kglue::AdvanceClock(1);
    ASSERT_EQ(Check(Datagram(1, 4), 1), 0);
    EXPECT_EQ(s->udp.sample_time, 0u);
    EXPECT_EQ(fw_datalen, answer.size());
}

TEST_F(FwUdpTest, DatagramsItRefuses) {
    Bytes good = Datagram(1, 1);
    Bytes frame = EthernetFrame(kGwMac, kHostMac, 0x0800, good);
    uint8_t* f = frame.data();
    uint8_t* ip = f + 14;
    Bytes tcp = Ipv4Tcp(kUdpLocal, kUdpRemote, TcpFields{40000, 443, 1, 0, 0x02, 65535, {}}, {});
    Bytes tcp_frame = EthernetFrame(kGwMac, kHostMac, 0x0800, tcp);
    const uint32_t total = static_cast<uint32_t>(good.size());
    struct Row {
        const char* name;
        uint8_t* frame;
        uint8_t* ip;
        uint32_t header_len, total_len;
    } rows[] = {
        {"NoFrame", nullptr, ip, 20, total},
        {"NoHeader", f, nullptr, 20, total},
        {"HeaderLengthZero", f, ip, 0, total},
        {"TotalBelowHeader", f, ip, 20, 19},
        // Seven bytes behind the IPv4 header cannot hold the UDP header.
        {"UdpHeaderCut", f, ip, 20, 27},
        {"NotUdp", tcp_frame.data(), tcp_frame.data() + 14, 20, static_cast<uint32_t>(tcp.size())},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FirewallSession* s = reinterpret_cast<FirewallSession*>(1);
        PacketLock lock;
        EXPECT_EQ(FW_UDP_CheckPacket(0, &entry_->filter, r.frame, r.ip, r.header_len, r.total_len,
                                     1, &s),
                  1);
        EXPECT_EQ(s, nullptr);
    }
    // A table that cannot make the session refuses the datagram.
    {
        PacketLock lock;
        FIREWALL_Enable(0);
    }
    EXPECT_EQ(Check(good, 1), 1);
    {
        PacketLock lock;
        FIREWALL_Enable(1);
    }
    EXPECT_EQ(Check(good, 1), 0);
}

}  // namespace
}  // namespace ktest
