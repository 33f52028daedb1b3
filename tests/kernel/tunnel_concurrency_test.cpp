// The tunnel timer on the timer's thread while another thread sends and
// receives through the tunnel: both sides take filter lock 0 (the sanitizer
// tree runs this under ThreadSanitizer).
#include <atomic>
#include <thread>
#include <vector>

#include "Device.h"
#include "cli_guard.h"
#include "gost/msk_drv.h"
#include "kern_glue.h"
#include "tunnel_session.h"

namespace ktest {
namespace {

using TunnelConcurrencyTest = TunnelSessionTest;

TEST_F(TunnelConcurrencyTest, TheTimerAndThePacketPathShareTheLock) {
    Open();
    StartProtection();
    std::vector<Bytes> from_gateway;
    for (int i = 0; i < 400; ++i) {
        gwsim::DataMessage m;
        m.peer = {172, 16, 0, 9};
        m.id = {0, static_cast<uint8_t>(i)};
        m.protocol = 17;
        m.payload = Bytes(8 + i % 200, static_cast<uint8_t>(i));
        from_gateway.push_back(tun_->Data(m));
        if (i % 50 == 0) {
            from_gateway.push_back(tun_->Oob(0x4000, {}));
        }
    }

    std::thread timer([] {
        for (int i = 0; i < 800; ++i) {
            kglue::ContextScope softirq(kglue::Context::Softirq);
            Zorv_DEV_NetTimerCallback();
        }
    });
    for (const Bytes& msg : from_gateway) {
        // Taken, or refused once the timer has ended the session.
        const int32_t r = Deliver(msg);
        EXPECT_TRUE(r == 0 || r == 1 || r == TPROT_OFF || r == TPROT_BAD_OOB_MAC) << r;
        SendInner(Bytes(32, 0x5A));
    }
    timer.join();
    for (const SentFrame& f : Sent()) {
        EXPECT_FALSE(f.message.empty());
    }
}

// The tunnel takes its MAC halves from the whole-MAC form, so another user
// of the module-wide CMAC result on another thread cannot change them.
TEST_F(TunnelConcurrencyTest, AnotherMacUserCannotChangeTheTunnelsMacHalves) {
    Road road;
    road.flags = 0x102;  // no MGM: CMAC and OFB
    Open(road);
    StartProtection();
    std::vector<Bytes> from_gateway;
    for (int i = 0; i < 200; ++i) {
        from_gateway.push_back(tun_->Oob(0x4000, Bytes(i % 40, static_cast<uint8_t>(i))));
    }
    std::atomic<bool> done{false};
    std::thread other([&done] {
        const Bytes key(32, 0x3C), data(64, 0x11);
        while (!done.load()) {
            ImPrefixMAGMA(key.data(), data.data(), static_cast<uint32_t>(data.size()));
        }
    });
    for (const Bytes& msg : from_gateway) {
        EXPECT_EQ(Deliver(msg), 1);
    }
    done = true;
    other.join();
}

}  // namespace
}  // namespace ktest
