// Filter core: link adaptation of outgoing frames and their release.
#include "cli_filt.h"

#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_mask.h"
#include "cli_vmem.h"

namespace {

// Clears the in-use flag of a static send buffer: true when frame is one.
bool ReleaseStaticBuffer(FrameBuffer* frame) {
    if (frame == &updsendbuf.frame) {
        updsendbufused = 0;
        return true;
    }
    if (frame == &auxsendbuf.frame) {
        auxsendbufused = 0;
        return true;
    }
    return false;
}

// Frames inside the work block of the frame path are never freed.
bool InFrameBlock(const FrameBuffer* frame) {
    const uint8_t* block = client.frame_block;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(frame);
    return block && p >= block && p < block + CLI_FRAME_BLOCK_SIZE;
}

// Scrubs a network-side frame and returns a pool frame to the pool.
void ScrubAndFree(FrameBuffer* frame) {
    if (frame->side == PORT_SIDE_NETWORK) {
        CLI_MASK_OPEN_DATA(FrameBytes(frame), frame->framelen, 1);
    }
    if (!InFrameBlock(frame)) {
        MVFree(frame);
    }
}

// Release of a frame that cannot leave by its adapter (filter lock 0 held).
void ReleaseUnsent(FrameBuffer* frame) {
    if (!CLI_FilterStarted || ReleaseStaticBuffer(frame) || !vmeminfo) {
        return;
    }
    FilterAdapter* adapter = frame->adapter;
    if (!adapter) {
        return;  // neither sent nor freed
    }
    curadapter = adapter;
    if (frame->side <= PORT_SIDE_NETWORK) {
        curport = adapter->ports[frame->side];
    }
    ScrubAndFree(frame);
}

}  // namespace

extern "C" {

uint8_t CLI_FilterStarted;
FilterAdapter* curadapter;
FilterPort* curport;
StaticSendBuffer updsendbuf;
StaticSendBuffer auxsendbuf;
uint8_t updsendbufused;
uint8_t auxsendbufused;

void DrvSetFrameToSend_checkadapter(FrameBuffer* frame) {
    if (!frame) {
        return;
    }
    FilterAdapter* adapter = frame->adapter;
    if (adapter && adapter->ad_filterstate == AD_STATE_READY && frame->hdrlen == ETH_HEADER_LEN &&
        frame->framelen >= ETH_HEADER_LEN) {
        uint8_t* bytes = FrameBytes(frame);
        const uint16_t payload = static_cast<uint16_t>(frame->framelen - ETH_HEADER_LEN);
        const bool ipv4 = LoadBE16(bytes + 12) == ETHERTYPE_IPV4;
        switch (adapter->ad_type) {
            case AD_TYPE_ETHERNET:
                DrvSetFrameToSend(frame);
                return;
            case AD_TYPE_ETHERTYPE:
                if (ipv4) {
                    // EtherType and packet, without the MAC addresses.
                    kmemmove(bytes, bytes + 12, payload + 2u);
                    frame->hdrlen = 2;
                    frame->framelen = static_cast<uint16_t>(payload + 2u);
                    DrvSetFrameToSend(frame);
                    return;
                }
                break;
            case AD_TYPE_RAWIP:
                if (ipv4) {
                    kmemmove(bytes, bytes + ETH_HEADER_LEN, payload);
                    frame->hdrlen = 0;
                    frame->framelen = payload;
                    DrvSetFrameToSend(frame);
                    return;
                }
                break;
            case AD_TYPE_PPP:
                if (ipv4) {
                    kmemmove(bytes + 2, bytes + ETH_HEADER_LEN, payload);
                    bytes[0] = 0x00;  // protocol field 0x0021: IPv4
                    bytes[1] = 0x21;
                    frame->hdrlen = 2;
                    frame->framelen = static_cast<uint16_t>(payload + 2u);
                    DrvSetFrameToSend(frame);
                    return;
                }
                break;
            default:
                break;
        }
    }
    ReleaseUnsent(frame);
}

void FilterSendComplete(FrameBuffer* frame) {
    if (!frame) {
        return;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    FilterSendComplete_nolock(frame);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

void FilterSendComplete_nolock(FrameBuffer* frame) {
    if (!frame || !CLI_FilterStarted || ReleaseStaticBuffer(frame) || !vmeminfo) {
        return;
    }
    FilterAdapter* adapter = frame->adapter;
    curadapter = adapter;
    if (frame->side > PORT_SIDE_NETWORK || !adapter || !adapter->ports[frame->side]) {
        return;
    }
    curport = adapter->ports[frame->side];
    ScrubAndFree(frame);
}

void FilterDiscardFrame_nolock(FrameBuffer* frame) {
    if (!frame || ReleaseStaticBuffer(frame) || !vmeminfo) {
        return;
    }
    ScrubAndFree(frame);
}

int32_t FilterGetCurrentPMSFilter(AdapterListEntry** out) {
    if (!out) {
        return -1;
    }
    FilterAdapter* adapter = client.cur_adapter;
    if (!adapter) {
        return -2;
    }
    if (!adapter->entry) {
        return -3;
    }
    *out = adapter->entry;
    return 0;
}

}  // extern "C"
