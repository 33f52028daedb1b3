// DNS inspection's tables under two threads: the control path replacing
// the update servers (code 46) and rebuilding the server list with its
// probes (the connection-key setting) while the packet path redirects
// queries and reads answers (the sanitizer tree runs this under
// ThreadSanitizer).
#include <atomic>
#include <thread>
#include <vector>

#include "cli_dns.h"
#include "cli_filt.h"
#include "control_request.h"
#include "tunnel_session.h"

namespace ktest {
namespace {

constexpr uint32_t kServer1 = 0x0A010035, kServer2 = 0x0A010036, kAsked = 0xC0000235,
                   kUpdateServer = 0x09090909;

// A query of "a.example" type A.
Bytes Query(uint16_t id) {
    Bytes m = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0,
               1, 'a', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0, 0, 1, 0, 1};
    return m;
}

// The probe answer of server `index` (a name error for the probe's name).
Bytes ProbeAnswer(uint32_t index) {
    Bytes m(12, 0);
    m[0] = static_cast<uint8_t>(index + 1);
    m[2] = 0x81;
    m[3] = 0x83;
    m[5] = 1;
    m.insert(m.end(), dns_probe_name, dns_probe_name + dns_probe_name_len);
    m.insert(m.end(), {0, 1, 0, 1});
    return m;
}

class DnsConcurrencyTest : public TunnelSessionTest {
protected:
    // The connection keys set once more, as after a new handshake.
    void Rekey() {
        DrvFilterLock(FILTER_LOCK_PACKET);
        client.state = CLIENT_STATE_SYNOKF_OK;
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        EXPECT_EQ(Connect().ret, 26);
    }
};

TEST_F(DnsConcurrencyTest, ControlWritersAndThePacketPathShareTheLock) {
    // Two DNS servers in the gateway's dynamic configuration.
    Bytes entry = {12, 0, 1, 2};
    for (const uint32_t a : {kServer1, kServer2}) {
        for (int k = 0; k < 4; ++k) {
            entry.push_back(static_cast<uint8_t>(a >> (8 * k)));
        }
    }
    gw_.options().config_entries = entry;
    Open();
    Rekey();  // now with the tunnel adapter chosen: the list is built
    StartProtection();
    const uint16_t local_port = client.local_port;

    // What the gateway sends: probe answers of both servers and answers to
    // the host's ports.
    std::vector<Bytes> from_gateway;
    for (int i = 0; i < 120; ++i) {
        gwsim::DataMessage m;
        const uint32_t server = i % 2 ? kServer2 : kServer1;
        m.peer = {static_cast<uint8_t>(server >> 24), static_cast<uint8_t>(server >> 16),
                  static_cast<uint8_t>(server >> 8), static_cast<uint8_t>(server)};
        m.id = {0x53, static_cast<uint8_t>(i)};
        m.protocol = 17;
        Bytes message = i % 3 == 0 ? ProbeAnswer(i % 2) : Query(static_cast<uint16_t>(i));
        message[2] |= 0x80;
        const uint16_t dport = i % 3 == 0 ? 53 : static_cast<uint16_t>(5300 + i % 40);
        const Bytes inner = Ipv4Udp(server, kHandshakeAdapterIp, 53, dport, message);
        m.payload = Bytes(inner.begin() + 20, inner.end());
        from_gateway.push_back(EthernetFrame(
            kAdapterMac, kGatewayMac, 0x0800,
            Ipv4Udp(kTunnelGateway, kHandshakeAdapterIp, 87, local_port, tun_->Data(m))));
    }

    // One round alone: the probe answer marks the first server alive and a
    // query goes into the tunnel.
    Sent();
    ASSERT_EQ(kglue::Inject(eth0_->netdev, 0, from_gateway[0]), 1);
    EXPECT_EQ(qetaDnsIP[0].alive, 1u);
    ASSERT_EQ(kglue::Inject(eth0_->netdev, 1,
                            EthernetFrame(kGatewayMac, kAdapterMac, 0x0800,
                                          Ipv4Udp(kHandshakeAdapterIp, kAsked, 5300, 53, Query(1)))),
              1);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(dnsSess[0].client_port, 5300);

    // The control path runs for as long as the packet path does; the keys
    // are set again once on the way.
    std::atomic<bool> started{false}, done{false};
    std::thread control([&] {
        started = true;
        for (uint32_t i = 0; !done.load() || i < 60; ++i) {
            const FilterAnswer a = FilterRequest(46, Le32Bytes({kUpdateServer, 0x0A0000FF + i % 7}));
            EXPECT_EQ(a.ret, 24);
            if (i == 30) {
                Rekey();  // the server list rebuilt from the control path
            }
        }
    });
    while (!started.load()) {
        std::this_thread::yield();
    }
    for (size_t i = 0; i < 5 * from_gateway.size(); ++i) {
        const uint16_t port = static_cast<uint16_t>(5300 + i % 40);
        const uint32_t dst = i % 5 == 0 ? kUpdateServer : kAsked;
        const int32_t q = kglue::Inject(
            eth0_->netdev, 1,
            EthernetFrame(kGatewayMac, kAdapterMac, 0x0800,
                          Ipv4Udp(kHandshakeAdapterIp, dst, port, 53, Query(static_cast<uint16_t>(i)))));
        EXPECT_TRUE(q == 0 || q == 1) << q;
        if (i < from_gateway.size()) {
            const int32_t a = kglue::Inject(eth0_->netdev, 0, from_gateway[i]);
            EXPECT_TRUE(a == 0 || a == 1) << a;
        }
    }
    done = true;
    control.join();
    PacketLock lock;
    EXPECT_EQ(dnsUpdateServersCount, 2);
    EXPECT_EQ(dnsUpdateServers[0], kUpdateServer);
    ASSERT_EQ(qetaDnsIPCount, 2);
    EXPECT_EQ(qetaDnsIP[0].address, kServer1);
    EXPECT_EQ(qetaDnsIP[1].address, kServer2);
}

}  // namespace
}  // namespace ktest
