// Link-layer header helpers.
#ifndef ZORV_KERNEL_CLI_FRAM_H
#define ZORV_KERNEL_CLI_FRAM_H

#include "kcore.h"

// Frame kinds of DetectFrameAndPid.
enum : int32_t {
    FRAME_KIND_ETHERNET_II = 2,
    FRAME_KIND_802_2 = 3,      // IEEE 802.3 with an 802.2 LLC header
    FRAME_KIND_802_3_RAW = 5,  // IEEE 802.3 carrying IPX directly
    FRAME_KIND_SNAP = 10,      // IEEE 802.3 with LLC and SNAP
};

extern "C" {

// Recognises the link framing of a frame of len bytes: the link header
// length, with the kind and the carried protocol in *kind and *protocol;
// -1 when the frame is too short or an argument is null.
int32_t DetectFrameAndPid(const uint8_t* frame, uint32_t len, int32_t* kind, uint16_t* protocol);

// Writes an Ethernet II header for IPv4 (destination, source, 0x0800); 8,
// or -1 for a null argument.
int32_t FrameMakeHeader(uint8_t* header, const uint8_t* dst_mac, const uint8_t* src_mac);

// Writes the answer header of a received Ethernet header: the addresses
// swapped, the same EtherType. out may be in.
void FrameReMakeHeader(uint8_t* out, const uint8_t* in);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_FRAM_H
