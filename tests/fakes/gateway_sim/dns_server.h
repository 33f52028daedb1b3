// A DNS server behind the gateway, as far as the kernel core's tests need
// one: it answers UDP queries to its port 53 with a message the test gives,
// and every name under the reserved "invalid" domain with a name error.
#ifndef ZORV_TESTS_FAKES_GATEWAY_SIM_DNS_SERVER_H
#define ZORV_TESTS_FAKES_GATEWAY_SIM_DNS_SERVER_H

#include <cstdint>
#include <string>
#include <vector>

namespace gwsim {

using Bytes = std::vector<uint8_t>;

class DnsServer {
public:
    explicit DnsServer(uint32_t address) : address_(address) {}

    // The answer (a whole IPv4 packet from the server's port 53) to one
    // IPv4 packet; empty for anything but a UDP query to this server's
    // port 53 (error() then says why).
    Bytes Answer(const Bytes& ip);

    // The message answering ordinary queries; its identifier is replaced
    // by the query's.
    Bytes reply;

    uint32_t address() const { return address_; }
    size_t queries() const { return queries_; }    // answered with `reply`
    size_t refused() const { return refused_; }    // names under "invalid"
    const std::string& error() const { return error_; }

private:
    uint32_t address_;
    size_t queries_ = 0;
    size_t refused_ = 0;
    std::string error_;
};

}  // namespace gwsim

#endif  // ZORV_TESTS_FAKES_GATEWAY_SIM_DNS_SERVER_H
