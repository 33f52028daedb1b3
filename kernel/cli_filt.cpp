// Filter core: its state, the release of frames, and the hooks the adapters
// reach the floors above by.
#include "cli_filt.h"

#include "cli_mask.h"
#include "cli_record.h"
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

}  // namespace

extern "C" {

uint8_t CLI_FilterStarted;
FilterAdapter* handledadapter;
StaticSendBuffer updsendbuf;
StaticSendBuffer auxsendbuf;
uint8_t updsendbufused;
uint8_t auxsendbufused;
uint8_t* compbuf;
uint8_t* compack;
uint8_t* proxypack;
const FilterHooks* filterhooks;

void FilterSetHooks(const FilterHooks* hooks) {
    filterhooks = hooks;
}

int32_t FilterGetMaxHeaderSize(void) {
    return FILTER_MAX_HEADER_SIZE;
}

void FilterReleaseUnsent_nolock(FrameBuffer* frame) {
    if (!frame || !CLI_FilterStarted || ReleaseStaticBuffer(frame) || !vmeminfo) {
        return;
    }
    FilterAdapter* adapter = frame->adapter;
    if (!adapter) {
        return;  // neither sent nor freed
    }
    handledadapter = adapter;
    ScrubAndFree(frame);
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
    handledadapter = adapter;
    if (frame->side > PORT_SIDE_NETWORK || !adapter || !adapter->ports[frame->side]) {
        return;
    }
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
