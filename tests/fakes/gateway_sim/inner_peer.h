// The hosts behind the gateway, as far as the kernel core's tests need them:
// an ICMP echo responder and a scripted TCP peer. Packets are whole IPv4
// packets, read and built here byte by byte with their own checksums.
#ifndef ZORV_TESTS_FAKES_GATEWAY_SIM_INNER_PEER_H
#define ZORV_TESTS_FAKES_GATEWAY_SIM_INNER_PEER_H

#include <cstdint>
#include <string>
#include <vector>

namespace gwsim {

using Bytes = std::vector<uint8_t>;

// An IPv4 packet (20-byte header, checksums filled in) with the transport
// bytes given, whose checksum field is computed here for TCP, UDP and ICMP.
Bytes InnerPacket(uint32_t src, uint32_t dst, uint8_t protocol, Bytes transport,
                  uint16_t id = 0x4000);

class InnerPeer {
public:
    // The peer's answers to one packet the client sent (none for a packet
    // it does not take; error() then says why).
    std::vector<Bytes> Answer(const Bytes& ip);

    // What the TCP peer sends once the client's data ends (a segment with
    // PSH), cut into segments of `segment` bytes.
    Bytes reply;
    size_t segment = 1000;

    const Bytes& received() const { return received_; }  // the client's data, in order
    bool closed() const { return closed_; }              // FIN answered
    const std::string& error() const { return error_; }

private:
    std::vector<Bytes> Tcp(uint32_t src, uint32_t dst, const Bytes& seg);
    Bytes Segment(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, uint8_t flags,
                  const Bytes& data);

    uint32_t seq_ = 0x10000000;  // next sequence number the peer sends
    uint32_t ack_ = 0;           // next the peer expects
    bool open_ = false;
    bool closed_ = false;
    Bytes received_;
    std::string error_;
    uint16_t id_ = 0x7000;
};

}  // namespace gwsim

#endif  // ZORV_TESTS_FAKES_GATEWAY_SIM_INNER_PEER_H
