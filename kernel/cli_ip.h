// IP path: the record of one IPv4 packet and the per-side path state.
#ifndef ZORV_KERNEL_CLI_IP_H
#define ZORV_KERNEL_CLI_IP_H

#include "cli_span.h"
#include "cli_wire.h"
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

enum : uint32_t {
    IP_REASM_SLOTS = 15,           // reassembly slots of one side
    IP_DEFRAGPACK_SIZE = 65628,    // link header and the largest reassembled packet
    IP_FRAGFRAME_SIZE = 65556,     // link header and one cut TCP segment
    IP_MAX_REASSEMBLED = 65536,    // a piece may not end beyond this
    IP_REASM_EVICTIONS = 8,        // slots freed at most to make room
};

// `ip_flags` bits of the packet record.
enum : uint8_t {
    IP_FLAG_MORE_FRAGMENTS = 0x01,
    IP_FLAG_DONT_FRAGMENT = 0x02,
    IP_FLAG_RESERVED = 0x04,
};

// The flag bits of an IPv4 header's flags and fragment-offset word for the
// record's ip_flags.
static inline uint16_t IPFlagBits(uint8_t ip_flags) {
    return static_cast<uint16_t>(((ip_flags & IP_FLAG_MORE_FRAGMENTS) ? IPV4_FRAG_MF : 0) |
                                 ((ip_flags & IP_FLAG_DONT_FRAGMENT) ? IPV4_FRAG_DF : 0) |
                                 ((ip_flags & IP_FLAG_RESERVED) ? IPV4_FRAG_RESERVED : 0));
}

// Walks the options of an IPv4 or TCP header (kind 0 ends the list, kind 1
// is a single-byte pad, every other option carries a length of at least 2
// that fits before end): the kind of the option at *at, its length in *len,
// *at moved past it and past the pads before it. 0 at the end of the list
// or at an option without a sound length.
static inline uint8_t IPNextOption(const uint8_t* header, uint32_t* at, uint32_t end,
                                   uint32_t* len) {
    if (*at >= end) {
        return 0;
    }
    WireReader r(header + *at, end - *at);
    uint8_t kind = r.u8();
    while (kind == OPT_NOP) {
        kind = r.u8();
    }
    if (!r.ok() || kind == OPT_END) {
        return 0;
    }
    const uint32_t start = r.pos() - 1;
    const uint8_t n = r.u8();
    if (!r.ok() || n < OPT_VALUE || !r.skip(n - OPT_VALUE)) {
        return 0;
    }
    *at += start + n;
    *len = n;
    return kind;
}

// A received fragment held for reassembly: a packet-pool buffer with its
// neighbours in offset order and its bytes behind the record (the first
// piece holds its IPv4 header in front of its payload).
struct ReasmPiece {
    ReasmPiece* next;
    ReasmPiece* prev;
    uint32_t start;  // payload offsets
    uint32_t end;
    uint32_t header_len;  // first piece only, else 0
};

// One datagram being reassembled.
struct ReasmSlot {
    ReasmSlot* next;  // active list (most recently used first) or free list
    FilterAdapter* adapter;
    ReasmPiece* pieces;  // in offset order
    uint32_t src;
    uint32_t dst;
    uint16_t id;  // as on the wire
    uint8_t protocol;
    uint8_t expected_known;
    int32_t expiry;      // tick at which the slot is dropped
    uint32_t expected;   // payload length, once the last fragment arrived
    uint32_t received;   // payload bytes counted so far
    uint32_t first_len;  // total length of the first fragment
    uint32_t born;       // creation order; the lowest is the oldest
};

// Reassembly state of one side.
struct IPInfo {
    ReasmSlot slots[IP_REASM_SLOTS];
    ReasmSlot* active;
    ReasmSlot* free;
    uint32_t born;       // creation counter
    int32_t aging_tick;  // tick of the last aging pass, -1 after a start
};

extern "C" {

// Type of service and time to live of the IPv4 headers the core builds.
extern uint8_t FLT_IPH_TOS;
extern uint8_t FLT_IPH_DEFTTL;

// Host side [0] and network side [1].
extern IPInfo ipinfo[2];

void IPStart(IPInfo* state);
void IPStop(IPInfo* state);
void IPTreatPort(IPInfo* state);

// A fragment through reassembly: IP_CONSUMED when it is held or dropped;
// IP_PASS when it completed its packet, which the record then describes in
// defragpack.
uint32_t IPReassemble(IPPacket* packet);

// The reassembled packet (link header first) and one cut TCP segment.
extern uint8_t defragpack[IP_DEFRAGPACK_SIZE];
extern uint8_t fragframe[IP_FRAGFRAME_SIZE];

// Queues the packet on the port beside its own (the way it was going), in
// IPv4 fragments when it does not fit the adapter's frames: 0 queued, 1 not
// (nothing queued). With wipe set the tunnel must have an adapter, and the
// pieces of a failed attempt are overwritten before they are freed.
int32_t AddToSend(IPPacket* packet, int32_t wipe);
// The IPv4 header of the piece that carries length payload bytes from
// offset, of a packet whose payload ends at end: written to out (up to 60
// bytes; null: length only), its length returned.
uint32_t CopyIPHeader(const IPPacket* packet, uint32_t offset, uint32_t length, uint32_t end,
                      uint8_t* out);
// The reassembly slot of a fragment (moved to the front of the active
// list), or null.
ReasmSlot* IPLookupReasm(const IPPacket* packet);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_IP_H
