// A connected session whose data half runs against the gateway simulator:
// the handshake to state 7 (handshake_fixture.h), the tunnel adapter chosen,
// and helpers that hand the gateway's messages to the receive path, take
// the frames the core sends, and drive the timer tick by tick.
#ifndef ZORV_TESTS_KERNEL_TUNNEL_SESSION_H
#define ZORV_TESTS_KERNEL_TUNNEL_SESSION_H

#include <memory>
#include <vector>

#include "handshake_fixture.h"
#include "tunnel.h"

namespace ktest {

inline constexpr uint32_t kTunnelGateway = 0xC0A80001;
inline const Bytes kGatewayMac = {0x02, 0, 0x5E, 0, 0, 0x01};

// A frame the core sent: its bytes and the UDP payload (the tunnel message).
struct SentFrame {
    Bytes frame;
    Bytes message;
};

// Hands the datagram of an Ethernet frame to the tunnel's receive path
// under filter lock 0: the verdict; with 0 the inner packet in *inner.
int32_t ReceiveTunnelFrame(Bytes frame, Bytes* inner = nullptr);

class TunnelSessionTest : public HandshakeTest {
protected:
    // State 7 with the road's modes; the tunnel adapter eth0, the gateway's
    // address and MAC address in place.
    void Open(const Road& road = {});
    // Both key changes: data protection on, no key change running.
    void StartProtection();

    // Hands a datagram from the gateway to the receive path: the verdict;
    // with 0 the inner packet in *inner.
    int32_t Deliver(const Bytes& msg, Bytes* inner = nullptr);
    // Sends an inner UDP packet through the send path: its data message, or
    // empty when the core refused it.
    Bytes SendInner(const Bytes& payload);
    // Frames the core handed to the glue since the last call.
    std::vector<SentFrame> Sent();
    // Every frame the core handed to the glue in this test.
    const std::vector<kglue::Frame>& AllSent() const { return all_sent_; }
    void Tick(int n = 1);

    // The 296 key bytes of the record.
    static Bytes KeyBytes();

    Bytes data_key_ = Bytes(32, 0x6B);
    std::unique_ptr<gwsim::Tunnel> tun_;

private:
    std::vector<kglue::Frame> all_sent_;
};

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_TUNNEL_SESSION_H
