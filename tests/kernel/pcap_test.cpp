// The glue's pcap writer: frames the core handed over, read back by tshark
// with its checksum checks on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kernel_test.h"
#include "tshark.h"

namespace ktest {
namespace {

class PcapTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        StartFramePath();
        dir_ = kglue::FileRoot();
    }
    std::string dir_;
};

TEST_F(PcapTest, TsharkReadsTheCapturedFrames) {
    ASSERT_TRUE(HaveTshark()) << "tools/packages.txt installs tshark";
    AdapterListEntry* eth0 = AddAdapter("eth0", AD_TYPE_ETHERNET, ReflectHandler);
    AdapterListEntry* tun0 = AddAdapter("tun0", AD_TYPE_RAWIP);
    const Bytes mac_gw = {0x02, 0, 0, 0, 0, 0x01};
    const Bytes mac_host = {0x02, 0, 0, 0, 0, 0x02};
    for (uint16_t port = 5000; port < 5003; ++port) {
        kglue::AdvanceClock(1);
        const Bytes frame =
            EthernetFrame(mac_host, mac_gw, ETHERTYPE_IPV4,
                          Ipv4Udp(0xC0A80101, 0xC0A8010A, 87, port, Bytes(port - 4990, 0x61)));
        ASSERT_EQ(kglue::Inject(eth0->netdev, 0, frame), RECV_TAKEN);
    }
    for (uint16_t port = 6000; port < 6002; ++port) {
        Produce(tun0, PORT_SIDE_HOST,
                EthernetFrame(mac_host, mac_gw, ETHERTYPE_IPV4,
                              Ipv4Udp(0x0A0A0A01, 0x0A0A0A02, 40053, port, Bytes(20, 0x62))));
    }
    Zorv_net_inputoutput_CheckQueue();

    std::vector<kglue::Frame> ethernet, raw;
    for (const auto& f : kglue::Captured()) {
        (f.device == eth0->netdev ? ethernet : raw).push_back(f);
    }
    ASSERT_EQ(ethernet.size(), 3u);
    ASSERT_EQ(raw.size(), 2u);

    const std::string eth_pcap = dir_ + "/eth0.pcap";
    const std::string raw_pcap = dir_ + "/tun0.pcap";
    ASSERT_TRUE(kglue::WritePcap(eth_pcap, ethernet));
    ASSERT_TRUE(kglue::WritePcap(raw_pcap, raw, kglue::kLinkRawIp));

    EXPECT_EQ(TsharkChecked(eth_pcap,
                     "-e frame.time_epoch -e eth.dst -e ip.src -e ip.dst -e udp.srcport "
                     "-e udp.dstport -e udp.length"),
              "1773489601.000000000,02:00:00:00:00:01,192.168.1.1,192.168.1.10,87,5000,18\n"
              "1773489602.000000000,02:00:00:00:00:01,192.168.1.1,192.168.1.10,87,5001,19\n"
              "1773489603.000000000,02:00:00:00:00:01,192.168.1.1,192.168.1.10,87,5002,20\n");
    EXPECT_EQ(TsharkChecked(raw_pcap, "-e ip.src -e ip.dst -e udp.srcport -e udp.dstport"),
              "10.10.10.1,10.10.10.2,40053,6000\n"
              "10.10.10.1,10.10.10.2,40053,6001\n");
}

}  // namespace
}  // namespace ktest
