// IP path: the record of one IPv4 packet and the per-side path state.
#ifndef ZORV_KERNEL_CLI_IP_H
#define ZORV_KERNEL_CLI_IP_H

#include "kcore.h"

struct FilterAdapter;
struct FilterPort;

// Verdicts of the IP path.
enum : uint32_t {
    IP_PASS = 0,      // let the received frame pass unchanged
    IP_CONSUMED = 1,  // dropped, held or rebuilt and queued by the core
    IP_NOT_QUEUED = 2,
};

// Byte counts a packet hands to the statistics, in the order of the
// counters they feed.
enum : uint32_t {
    IP_COUNT_BYTESIN0 = 0,
    IP_COUNT_BYTESOUT0,
    IP_COUNT_BYTESIN1,
    IP_COUNT_BYTESOUT1,
    IP_COUNTS,
};

// One IPv4 packet as the IP path sees it; addresses and ports in host order.
struct IPPacket {
    uint32_t src_addr;
    uint32_t dst_addr;
    int32_t addr_index;  // address entry of the remote address, -1 unknown
    uint32_t link_len;
    uint8_t* frame;  // link header, then the IPv4 header
    FilterPort* port;
    FilterPort* port_peer;
    FilterAdapter* adapter;
    uint8_t* ip_header;
    uint32_t payload_len;
    uint8_t header_len;
    uint8_t protocol;
    uint8_t ip_flags;  // bit 0 more fragments, 1 don't fragment, 2 reserved
    uint16_t src_port;
    uint16_t dst_port;
    uint16_t ip_id;  // as on the wire
    uint32_t first_frag_len;
    uint32_t size_limit;
    uint32_t counted[IP_COUNTS];
};

// Path state of one side.
struct IPInfo {
    int32_t aging_tick;  // next aging pass, -1 after a start
};

extern "C" {

// Host side [0] and network side [1].
extern IPInfo ipinfo[2];

void IPStart(IPInfo* state);
void IPStop(IPInfo* state);
void IPTreatPort(IPInfo* state);

// One IPv4 packet of a received frame, under filter lock 0: IP_PASS,
// IP_CONSUMED or IP_NOT_QUEUED.
uint32_t IPPacketReceived(uint8_t* frame, uint32_t link_len, uint8_t* ip_header, uint32_t length);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_IP_H
