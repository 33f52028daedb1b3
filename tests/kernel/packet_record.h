// Packet records of the IP path built from test frames (Ethernet + IPv4),
// parsed here byte by byte.
#ifndef ZORV_TESTS_KERNEL_PACKET_RECORD_H
#define ZORV_TESTS_KERNEL_PACKET_RECORD_H

#include <cstdint>
#include <vector>

#include "cli_ip.h"

namespace ktest {

using Bytes = std::vector<uint8_t>;

// An IPv4 packet with a transport header of `transport` bytes (TCP: ports,
// flags at 13; UDP: ports and length; ICMP: type) and checksums left 0.
Bytes Ipv4Packet(uint8_t protocol, uint32_t src, uint32_t dst, const Bytes& transport);
Bytes TcpHeader(uint16_t sport, uint16_t dport, uint8_t flags);
Bytes UdpHeader(uint16_t sport, uint16_t dport);
Bytes IcmpHeader(uint8_t type);

// The record of the IPv4 packet in frame (a 14-byte Ethernet header first);
// frame must outlive the record.
IPPacket PacketRecord(Bytes& frame, FilterPort* port, FilterAdapter* adapter, int32_t addr_index);

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_PACKET_RECORD_H
