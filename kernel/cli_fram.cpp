// Link-layer header helpers.
#include "cli_fram.h"

#include "cli_wire.h"

namespace {

// IEEE 802.3 framing: behind the addresses and the length, the 802.2 LLC
// header (DSAP, SSAP, control), with SNAP a 5-byte header behind it whose
// last two bytes are the EtherType.
enum : uint32_t {
    LLC_DSAP = 14,
    LLC_SSAP = 15,
    LLC_CONTROL = 16,
    LLC_HEADER_END = 17,
    SNAP_TYPE = 20,
    SNAP_HEADER_END = 22,
};

enum : uint8_t {
    LLC_UI = 3,  // unnumbered information: a one-byte control field
    SAP_SNAP = 0xAA,
    RAW_IPX_MARK = 0xFF,  // IPX straight in 802.3: its checksum field, all ones
};

enum : uint16_t {
    ETHERTYPE_MIN = 1536,  // below: an 802.3 length
    PROTOCOL_IPX = 0x8137,
    PROTOCOL_NETBIOS = 240,  // the SAP itself stands for it
};

// Destination SAPs of the protocols an 802.2 frame is recognised by.
enum : uint8_t {
    SAP_IPX = 0xE0,
    SAP_NETBIOS = 0xF0,
};

// Protocol carried by an IEEE 802.2 frame, by its destination SAP.
uint16_t LlcProtocol(uint8_t dsap) {
    switch (dsap) {
        case SAP_IPX:
            return PROTOCOL_IPX;
        case SAP_NETBIOS:
            return PROTOCOL_NETBIOS;
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

int32_t DetectFrameAndPid(const uint8_t* frame, uint32_t len, int32_t* kind, uint16_t* protocol) {
    // Fixed layouts: each framing is checked once against the end of the fields it reads.
    if (!frame || !kind || !protocol || len <= ETH_HEADER_LEN) {
        return -1;
    }
    const uint16_t type = LoadBE16(frame + ETH_TYPE);
    if (type >= ETHERTYPE_MIN) {
        *kind = FRAME_KIND_ETHERNET_II;
        *protocol = type;
        return ETH_HEADER_LEN;
    }
    // IEEE 802.3: the type field is a length.
    if (len <= LLC_CONTROL) {
        return -1;
    }
    if (frame[LLC_DSAP] == RAW_IPX_MARK && frame[LLC_SSAP] == RAW_IPX_MARK) {
        *kind = FRAME_KIND_802_3_RAW;
        *protocol = PROTOCOL_IPX;
        return ETH_HEADER_LEN;
    }
    const uint8_t control = frame[LLC_CONTROL];
    if (control == LLC_UI && frame[LLC_DSAP] == SAP_SNAP && frame[LLC_SSAP] == SAP_SNAP) {
        if (len < SNAP_HEADER_END) {
            return -1;
        }
        *kind = FRAME_KIND_SNAP;
        *protocol = LoadBE16(frame + SNAP_TYPE);
        return SNAP_HEADER_END;
    }
    if (control == LLC_UI) {
        *kind = FRAME_KIND_802_2;
        *protocol = LlcProtocol(frame[LLC_DSAP]);
        return LLC_HEADER_END;
    }
    if (len == LLC_HEADER_END) {
        return -1;
    }
    *kind = FRAME_KIND_802_2;
    *protocol = LlcProtocol(frame[LLC_DSAP]);
    return LLC_HEADER_END + 1;  // a two-byte control field
}

int32_t FrameMakeHeader(uint8_t* header, const uint8_t* dst_mac, const uint8_t* src_mac) {
    if (!header || !dst_mac || !src_mac) {
        return -1;
    }
    kmemcpy(header + ETH_DST, dst_mac, ETH_ADDR_LEN);
    kmemcpy(header + ETH_SRC, src_mac, ETH_ADDR_LEN);
    StoreBE16(header + ETH_TYPE, ETHERTYPE_IPV4);
    return 8;
}

void FrameReMakeHeader(uint8_t* out, const uint8_t* in) {
    if (!out || !in) {
        return;
    }
    uint8_t answer[ETH_HEADER_LEN];
    kmemcpy(answer + ETH_DST, in + ETH_SRC, ETH_ADDR_LEN);
    kmemcpy(answer + ETH_SRC, in + ETH_DST, ETH_ADDR_LEN);
    kmemcpy(answer + ETH_TYPE, in + ETH_TYPE, ETH_HEADER_LEN - ETH_TYPE);
    kmemcpy(out, answer, sizeof(answer));
}

}  // extern "C"
