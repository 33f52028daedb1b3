// What DNS inspection's packet classifier and its TCP stream inspector
// share; not for the rest of the core.
#ifndef ZORV_KERNEL_CLI_DNS_INT_H
#define ZORV_KERNEL_CLI_DNS_INT_H

#include "Device.h"
#include "cli_wire.h"
#include "kcore.h"

namespace dns {

enum : uint32_t {
    DNS_PORT = 53,
};

// Ticks since a tick stored as 32 bits.
inline uint32_t Age(uint32_t since) {
    return static_cast<uint32_t>(CurTick()) - since;
}

// What the messages of one packet or stream showed. foreign: an UPDATE
// among them is not only additions of the host's own records.
struct Inspection {
    int32_t result;
    bool error;
    bool update;
    bool tkey;
    bool foreign;
};

// The IPv4 packet of a frame whose IP header starts at link_len, checked as
// far as the classifier needs: not fragmented, UDP or TCP, headers within
// the packet's total length and the frame.
struct Segment {
    const uint8_t* ip;
    const uint8_t* transport;
    const uint8_t* payload;
    uint32_t payload_len;
    uint8_t protocol;
};
bool LocateSegment(const uint8_t* frame, uint32_t length, uint32_t link_len, Segment* s);

// Walks one message of len bytes (the bytes held) into *in; false when it
// is malformed. end_exact: the records must end at len. An UPDATE whose
// update section adds anything but the host's own records, or none of
// them, sets in->foreign.
bool WalkMessage(const uint8_t* m, uint32_t len, bool end_exact, uint32_t tunnel_addr,
                 Inspection* in);

// The outputs of an inspection into the callers' (each may be null).
void Report(const Inspection& in, int32_t* out_update, int32_t* out_tkey, int32_t* out_foreign);

}  // namespace dns

#endif  // ZORV_KERNEL_CLI_DNS_INT_H
