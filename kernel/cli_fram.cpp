// Link-layer header helpers.
#include "cli_fram.h"

namespace {

// Protocol carried by an IEEE 802.2 frame, by its destination SAP.
uint16_t LlcProtocol(uint8_t dsap) {
    switch (dsap) {
        case 0xE0:
            return 0x8137;  // IPX
        case 0xF0:
            return 240;  // NetBIOS
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

int32_t DetectFrameAndPid(const uint8_t* frame, uint32_t len, int32_t* kind, uint16_t* protocol) {
    if (!frame || !kind || !protocol || len <= 14) {
        return -1;
    }
    const uint16_t type = LoadBE16(frame + 12);
    if (type >= 1536) {
        *kind = FRAME_KIND_ETHERNET_II;
        *protocol = type;
        return 14;
    }
    // IEEE 802.3: bytes 12-13 are a length.
    if (len <= 16) {
        return -1;
    }
    if (frame[14] == 0xFF && frame[15] == 0xFF) {
        *kind = FRAME_KIND_802_3_RAW;
        *protocol = 0x8137;
        return 14;
    }
    const uint8_t control = frame[16];
    if (control == 3 && frame[14] == 0xAA && frame[15] == 0xAA) {
        if (len <= 21) {
            return -1;
        }
        *kind = FRAME_KIND_SNAP;
        *protocol = LoadBE16(frame + 20);
        return 22;
    }
    if (control == 3) {
        *kind = FRAME_KIND_802_2;
        *protocol = LlcProtocol(frame[14]);
        return 17;
    }
    if (len == 17) {
        return -1;
    }
    *kind = FRAME_KIND_802_2;
    *protocol = LlcProtocol(frame[14]);
    return 18;
}

int32_t FrameMakeHeader(uint8_t* header, const uint8_t* dst_mac, const uint8_t* src_mac) {
    if (!header || !dst_mac || !src_mac) {
        return -1;
    }
    kmemcpy(header, dst_mac, 6);
    kmemcpy(header + 6, src_mac, 6);
    header[12] = 0x08;
    header[13] = 0x00;
    return 8;
}

void FrameReMakeHeader(uint8_t* out, const uint8_t* in) {
    if (!out || !in) {
        return;
    }
    uint8_t answer[14];
    kmemcpy(answer, in + 6, 6);
    kmemcpy(answer + 6, in, 6);
    answer[12] = in[12];
    answer[13] = in[13];
    kmemcpy(out, answer, sizeof(answer));
}

}  // extern "C"
