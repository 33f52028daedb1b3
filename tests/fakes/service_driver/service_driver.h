// What the system service issues to the kernel core to open a tunnel, one
// control request at a time, through the tests' control-request helper: the
// registration, the configuration and the handshake material (a client key
// pair, a dummy certificate and signature), then the gateway's answers.
#ifndef ZORV_TESTS_FAKES_SERVICE_DRIVER_H
#define ZORV_TESTS_FAKES_SERVICE_DRIVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "control_request.h"

namespace svcdrv {

using Bytes = std::vector<uint8_t>;
using ktest::FilterAnswer;

// A 692-byte tunnel configuration with the handshake's magic.
struct Config {
    Bytes b = Bytes(692, 0);
    Config();
    Config& Text(size_t at, const std::string& s, size_t size);
    Config& Login(const std::string& s) { return Text(292, s, 64); }
    Config& Secret(const std::string& s) { return Text(356, s, 64); }
    // The gateway's address (host order; 192.168.0.1 unless set).
    Config& Gateway(uint32_t address);
};

// The 172 bytes of auxiliary information.
struct AuxInfo {
    Bytes b = Bytes(172, 0);
    AuxInfo();
    AuxInfo& String(int n, const std::string& s);  // n = 1..4
};

class ServiceDriver {
public:
    ServiceDriver();

    // A fresh client key pair on the handshake's curve.
    void NewKeyPair();
    const Bytes& public_key() const { return public_; }
    const Bytes& private_key() const { return private_; }

    Bytes certificate = Bytes(48, 0xCE);  // dummies: the core never checks them
    Bytes signature = Bytes(64, 0x51);
    Bytes aux_data = Bytes(20, 0xAD);

    int32_t Register(uint32_t pid);                      // 0x33
    FilterAnswer Configure(const Config& c);             // 3
    FilterAnswer StoreAuxInfo(const AuxInfo& a);         // 25
    FilterAnswer CryptoMode(uint8_t mode);               // 34
    FilterAnswer TunnelGroup(const std::string& group);  // 35
    FilterAnswer AuthMode(uint8_t mode);                 // 39
    FilterAnswer NextCounter();                          // 32
    // The material of codes 6 and 7 (certificate-less: public, private key).
    Bytes Material(bool certless) const;
    FilterAnswer SynRequest(bool caught, bool certless = false);  // 6 or 7
    FilterAnswer DirectTransport();                               // 18, type 0
    // 18 with a proxy type (1: SOCKS version 5), its TCP endpoint (host
    // order) and flags; 19: the UDP relay endpoint and the host's own
    // address and port towards it.
    FilterAnswer TcpProxy(uint32_t type, uint32_t ip, uint16_t port, uint32_t flags = 0);
    FilterAnswer UdpRelay(uint32_t my_ip, uint32_t relay_ip, uint16_t my_port,
                          uint16_t relay_port);
    FilterAnswer Datagram(const Bytes& payload);                  // 5, one datagram
    FilterAnswer MasterKey(const Bytes& gateway_key);             // 31
    FilterAnswer SynOk();                                         // 9
    // 10: the socket, then the control send and receive keys.
    FilterAnswer ConnectKeys(const Bytes& send, const Bytes& receive, uint32_t addr = 0x0100007F,
                             uint16_t port = 40000);
    FilterAnswer Disconnect(bool forget = false);  // 11
    // The queued events (0x31 until 0), then the confirmation (0x32).
    std::vector<int32_t> Events();

    uint32_t capacity = 16384;  // data capacity of the records it sends

private:
    Bytes private_, public_;
};

}  // namespace svcdrv

#endif  // ZORV_TESTS_FAKES_SERVICE_DRIVER_H
