// Control code 23 on the control thread while the packet path runs on
// another: the timeouts it sets are read by the firewall, its TOS and TTL by
// the headers the core builds (the sanitizer tree runs this under
// ThreadSanitizer).
#include <atomic>
#include <thread>

#include "cli_client.h"
#include "control_request.h"
#include "firewall.h"
#include "firewall_defaults.h"
#include "kernel_test.h"

namespace ktest {
namespace {

constexpr uint32_t kGatewayIp = 0xC0A80001, kHostIp = 0xC0A8010A;
const Bytes kHostHw = {0x02, 0, 0, 0, 0, 0x0A};
const Bytes kGatewayHw = {0x02, 0, 0, 0, 0, 0x01};

class FirewallConcurrencyTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
        entry_ = BindTestAdapter("eth0", AD_TYPE_ETHERNET, &RecvHandler, kHostHw, 1514);
        ASSERT_NE(entry_, nullptr);
        // A handshake under way: TCP from the gateway goes through the
        // firewall as a local session.
        PacketLock lock;
        client.state = CLIENT_STATE_WAIT_SYNRR;
        StoreLE32(client.config + CFG_GATEWAY, kGatewayIp);
        AddNewClient(kGatewayIp, ADDR_KIND_GATEWAY);
    }
    void TearDown() override {
        UnbindTestAdapter(entry_);
        RestoreFirewallDefaults();
        KernelTest::TearDown();
    }

    AdapterListEntry* entry_ = nullptr;
};

TEST_F(FirewallConcurrencyTest, Code23AgainstThePacketPath) {
    std::atomic<bool> done{false};
    std::atomic<int> requests{0};
    std::thread control([&] {
        for (uint32_t i = 0; !done.load(); ++i) {
            const uint32_t tos = i % 2 ? 0x28 : 0x10;
            const uint32_t ttl = i % 2 ? 64 : 100;
            EXPECT_EQ(FilterRequest(23, Le32Bytes({1 + i % 120, 1 + i % 60, 1, 60, 1 + i % 30,
                                                   tos, ttl}))
                          .ret,
                      24);
            requests.fetch_add(1);
        }
    });
    while (requests.load() == 0) {
        std::this_thread::yield();
    }
    // SYNs of new connections from the gateway, each sent twice, with four
    // ticks between them: the first ones run out after a minute of ticks and
    // are reset towards both ends.
    kglue::ClearCaptured();
    for (uint16_t k = 0; k < 400; ++k) {
        TcpFields t;
        t.sport = static_cast<uint16_t>(1000 + k);
        t.dport = 40000;
        t.seq = 7000u * k;
        t.flags = 0x02;
        Bytes ip = Ipv4Tcp(kGatewayIp, kHostIp, t, {});
        SetIpv4Header(ip, 64, k % 2 ? 0x28 : 0x10, k, 0);
        const Bytes frame = EthernetFrame(kHostHw, kGatewayHw, ETHERTYPE_IPV4, ip);
        for (int twice = 0; twice < 2; ++twice) {
            const int32_t r = kglue::Inject(entry_->netdev, 0, frame);
            EXPECT_TRUE(r == 0 || r == 1) << r;
        }
        for (int i = 0; i < 4; ++i) {
            kglue::ContextScope softirq(kglue::Context::Softirq);
            Zorv_DEV_NetTimerCallback();
        }
    }
    done = true;
    control.join();

    Zorv_net_inputoutput_CheckQueue();
    size_t resets = 0;
    for (const kglue::Frame& f : kglue::Captured()) {
        if (f.bytes.size() >= 54 && f.bytes[23] == 6 && f.bytes[14 + 20 + 13] == 0x14) {
            ++resets;
        }
    }
    EXPECT_GT(resets, 0u) << "expired sessions were reset";
    EXPECT_EQ(f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT, 1080u);
}

}  // namespace
}  // namespace ktest
