// Test support for the kernel core, free of any test framework and of any
// particular glue layer (the benchmarks link a minimal glue of their own):
// packet builders, and adapter entries bound and unbound the way the
// interface notifications do it.
#ifndef ZORV_TESTS_KERNEL_KERNEL_SUPPORT_H
#define ZORV_TESTS_KERNEL_KERNEL_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "DevNotifier.h"
#include "DrvFunctions.h"
#include "cli_filt.h"
#include "cli_recv.h"
#include "wire_bytes.h"

namespace ktest {

using Bytes = std::vector<uint8_t>;

// An Ethernet II frame: destination, source, EtherType, then payload.
Bytes EthernetFrame(const Bytes& dst, const Bytes& src, uint16_t ethertype, const Bytes& payload);

// An IPv4/UDP packet (checksums filled in) with `payload` as its data.
Bytes Ipv4Udp(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, const Bytes& payload);

// An IPv4/TCP segment (checksums filled in): `options` follow the 20-byte
// TCP header (padded to a multiple of 4 with zeros), then `payload`.
struct TcpFields {
    uint16_t sport = 0, dport = 0;
    uint32_t seq = 0, ack = 0;
    uint8_t flags = 0x18;  // PSH, ACK
    uint16_t window = 65535;
    Bytes options;
};
Bytes Ipv4Tcp(uint32_t src, uint32_t dst, const TcpFields& tcp, const Bytes& payload);

// An IPv4/ICMP message (checksums filled in): type, code, the 4-byte rest of
// the ICMP header, then `data`.
Bytes Ipv4Icmp(uint32_t src, uint32_t dst, uint8_t type, uint8_t code, uint32_t rest,
               const Bytes& data);

// Sets the header's TTL, TOS, identification or flags and recomputes its
// checksum.
void SetIpv4Header(Bytes& packet, uint8_t ttl, uint8_t tos, uint16_t id, uint16_t flags_offset);

// The IPv4 fragments of a packet, each carrying at most `size` payload bytes
// (a multiple of 8 but for the last), headers checksummed; options are not
// copied (the fragments carry a 20-byte header).
std::vector<Bytes> Ipv4Fragments(const Bytes& packet, size_t size);

// The Internet checksum of a buffer (RFC 1071), as the builders compute it.
using zorv_test::InternetChecksum;

// Starts what the frame path needs: the hooks of the floors above the filter,
// the module extension, the packet buffer pool, the filter core's started
// flag and its frame work block. False without memory.
bool StartFramePath();
void StopFramePath();

// An adapter entry for the glue's device `dev`, bound through the interface
// notification (Zorv_DEVN_BindAdapter): accepted, ready, at the head of the
// adapter list. Its receive handler is then replaced by `handler` (null: no
// handler) unless that is the filter core's own. Null when the bind fails or
// the filter core does not accept the adapter.
AdapterListEntry* BindTestAdapter(KernNetDev* dev, const std::string& name, uint8_t type,
                                  FilterRecvHandler handler = &RecvHandler,
                                  const Bytes& hwaddr = {}, int32_t mtu = 1500);
// Unbinds it through Zorv_DEVN_UnBindAdapter.
void UnbindTestAdapter(AdapterListEntry* entry);

// A pool frame for entry's adapter (none for a null entry) with a copy of
// bytes, or null without pool memory. Takes filter lock 0 for the pool.
FrameBuffer* NewFrame(AdapterListEntry* entry, uint8_t side, const Bytes& bytes);
// Produces a frame as the filter core does: built and sent under filter lock
// 0 with DrvSetFrameToSend_checkadapter. False without pool memory.
bool ProduceFrame(AdapterListEntry* entry, uint8_t side, const Bytes& bytes);

// Bytes the pool has free.
uint64_t PoolFree();

// Receive handler that answers every frame with a copy whose MAC addresses
// are swapped, sent back the way it came (network frames to the wire, host
// frames to the host), and takes the original.
int32_t ReflectHandler(FilterAdapter* adapter, int32_t direction, KernNetBuf* netbuf, uint32_t len);

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_KERNEL_SUPPORT_H
