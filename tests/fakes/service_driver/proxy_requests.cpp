// The service's proxy settings: the SOCKS proxy and its UDP relay.
#include "service_driver.h"

namespace svcdrv {

using ktest::FilterRequest;
using ktest::PutLe16;
using ktest::PutLe32;

// Shares code 18 with DirectTransport(), whose 14 zero bytes equal this record with type, address,
// port and flags all 0.
FilterAnswer ServiceDriver::TcpProxy(uint32_t type, uint32_t ip, uint16_t port, uint32_t flags) {
    Bytes d(14, 0);
    PutLe32(d, 0, flags);
    PutLe32(d, 4, type);
    PutLe32(d, 8, ip);
    PutLe16(d, 12, port);
    return FilterRequest(18, d);
}

// The record groups both addresses before both ports, so the relay's address sits at 4 and its
// port at 10.
FilterAnswer ServiceDriver::UdpRelay(uint32_t my_ip, uint32_t relay_ip, uint16_t my_port,
                                     uint16_t relay_port) {
    Bytes d(12, 0);
    PutLe32(d, 0, my_ip);
    PutLe32(d, 4, relay_ip);
    PutLe16(d, 8, my_port);
    PutLe16(d, 10, relay_port);
    return FilterRequest(19, d);
}

}  // namespace svcdrv
