// The service's handshake over a real UDP socket: the driver's requests as
// in the handshake tests, but the core's messages are sent to the gateway
// from the socket and the gateway's answers read from it, so the core sees
// them pass its packet hooks and learns the local port, the adapter's
// address and hardware address and the gateway's hardware address from that
// traffic.
#ifndef ZORV_TESTS_FAKES_SERVICE_DRIVER_UDP_SESSION_H
#define ZORV_TESTS_FAKES_SERVICE_DRIVER_UDP_SESSION_H

#include <cstdint>
#include <string>

#include "service_driver.h"

namespace svcdrv {

struct UdpSessionOptions {
    uint32_t gateway = 0;  // host order
    uint16_t port = 87;
    uint32_t pid = 0;           // registered with frame code 0x33
    int answer_timeout_ms = 5000;  // per gateway answer (the whole SYN RR, however split)
    uint8_t mode = 0x11;
    uint8_t auth = 0x83;
};

class UdpSession {
public:
    UdpSession() = default;
    ~UdpSession();
    UdpSession(const UdpSession&) = delete;
    UdpSession& operator=(const UdpSession&) = delete;

    // Registration, configuration, SYN request, SYN RR, master key, SYN OK,
    // SYN OKF and the connection keys: true at state 7, else false with the
    // step and reason in error().
    bool Connect(ServiceDriver& driver, const UdpSessionOptions& options);
    const std::string& error() const { return error_; }
    uint16_t local_port() const { return local_port_; }
    // Datagrams the SYN RR came in.
    int reply_pieces() const { return pieces_; }

private:
    bool Fail(const std::string& why);
    bool Send(const Bytes& msg);
    bool Receive(Bytes* msg, int timeout_ms);

    int fd_ = -1;
    uint16_t local_port_ = 0;
    int pieces_ = 0;
    std::string error_;
};

}  // namespace svcdrv

#endif  // ZORV_TESTS_FAKES_SERVICE_DRIVER_UDP_SESSION_H
