// The relay's half of RFC 1928 UDP requests, for tests: the 10-byte header
// for IPv4 targets put in front of a datagram's data or read off it, and
// the UDP datagrams of Ethernet frames read back with their checksums
// checked, all byte by byte here.
#ifndef ZORV_TESTS_KERNEL_SOCKS_RELAY_H
#define ZORV_TESTS_KERNEL_SOCKS_RELAY_H

#include <cstdint>
#include <vector>

namespace ktest {

using Bytes = std::vector<uint8_t>;

// RSV 0, FRAG, ATYP 1, the target's address and port, then data.
Bytes SocksRequest(uint32_t address, uint16_t port, const Bytes& data, uint8_t frag = 0);

struct SocksHeader {
    uint16_t reserved = 0;
    uint8_t frag = 0;
    uint8_t atyp = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    Bytes data;
};
// False when the request is shorter than its header or not of type 1.
bool ReadSocksRequest(const Bytes& request, SocksHeader* out);

// A UDP datagram of an Ethernet/IPv4 frame.
struct UdpFrame {
    Bytes eth_dst, eth_src;
    uint32_t src = 0, dst = 0;
    uint16_t sport = 0, dport = 0;
    uint16_t total = 0;    // IPv4 total length
    uint16_t udp_len = 0;  // UDP length field
    Bytes data;            // UDP payload
};
// False unless the frame holds exactly one unfragmented IPv4 UDP datagram
// whose lengths agree and whose header and UDP checksums are right.
bool ReadUdpFrame(const Bytes& frame, UdpFrame* out);

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_SOCKS_RELAY_H
