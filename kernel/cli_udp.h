// Internet checksums (RFC 1071) of the packets the core changes or builds:
// UDP and TCP over the RFC 768 / RFC 793 pseudo-header, and of plain
// buffers. Addresses are given in host order.
#ifndef ZORV_KERNEL_CLI_UDP_H
#define ZORV_KERNEL_CLI_UDP_H

#include "kcore.h"

enum : uint8_t {
    IPPROTO_UDP_CHECKSUMMED = 17,  // every other protocol number is summed as TCP
};

extern "C" {

// Writes the checksum of the segment (UDP header or TCP header and their
// payload, length bytes) into it: UDP at byte 6, a computed 0 stored as
// 0xFFFF; TCP at byte 16. A segment too short for its field is left alone.
void CalcUdpTcpChkSum(uint32_t src, uint32_t dst, uint8_t protocol, uint8_t* segment,
                      uint32_t length);
// 0 when the stored checksum is valid (UDP: also when none was sent, 0);
// non-zero otherwise. The segment is only read.
int32_t IsInvalidUdpTcpChkSum(uint32_t src, uint32_t dst, uint8_t protocol,
                              const uint8_t* segment, uint32_t length);
// The same sums computed over a copy of pseudo-header and segment. Without
// memory for the copy, UDP stores 0 (no checksum) and TCP leaves the
// segment unchanged.
void CalcUdpChkSum(uint32_t src, uint32_t dst, uint8_t* datagram, uint32_t length);
void CalcTcpChkSum(uint32_t src, uint32_t dst, uint8_t* segment, uint32_t length);
// The checksum of a buffer as a number (the caller stores it most
// significant byte first); length 0 gives 0xFFFF.
uint32_t CalcChecksum(const uint8_t* bytes, uint32_t length);
uint32_t calculate_checksum(const uint8_t* bytes, uint32_t length);
// Stores the checksum of the IPv4 header of hl bytes at ip in its field.
void SetIPv4HeaderChecksum(uint8_t* ip, uint32_t hl);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_UDP_H
