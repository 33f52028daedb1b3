// The event queue, and frames onto their adapter's send list with their link
// header adapted to it.
#include "Drv_Stub.h"

#include "DevNotifier.h"
#include "Device.h"
#include "Queue.h"
#include "cli_filt.h"

namespace {

// Removes entry i, moving the later codes and times one place forward.
void RemoveEventAt(int32_t i) {
    const size_t later = static_cast<size_t>(ClientCfg.eventcount - i - 1);
    kmemmove(&ClientCfg.eventcodes[i], &ClientCfg.eventcodes[i + 1], later * sizeof(int32_t));
    kmemmove(&ClientCfg.eventtimes[i], &ClientCfg.eventtimes[i + 1], later * sizeof(int64_t));
    --ClientCfg.eventcount;
}

// Forgets events older than EVENT_MAX_AGE_SEC at event time `now`. The age is
// taken as an unsigned number, so an event from the future (the clock was
// set back) is old as well. Filter lock 3 held.
void PruneEvents(int64_t now) {
    int32_t i = 0;
    while (i < ClientCfg.eventcount) {
        const uint64_t age =
            static_cast<uint64_t>(now) - static_cast<uint64_t>(ClientCfg.eventtimes[i]);
        if (age > EVENT_MAX_AGE_SEC) {
            RemoveEventAt(i);
        } else {
            ++i;
        }
    }
}

}  // namespace

extern "C" {

void DrvRemoveAllEvents(void);

}  // extern "C"

namespace {

// Signals the service; when it is gone, what it was told about goes too.
void Signal() {
    if (DEV_SetRequestEventCode(1) != 0) {
        DrvRemoveAllEvents();
    }
}

}  // namespace

extern "C" {

DrvEventQueue ClientCfg;

void DrvSendEvent(int32_t code) {
    const int64_t now = DEV_GetRequestEventTimeSec();
    DrvFilterLock(FILTER_LOCK_EVENTS);
    PruneEvents(now);
    if (code == DRV_EVENT_NONE) {
        DrvFilterUnLock(FILTER_LOCK_EVENTS);
        return;
    }
    if (ClientCfg.eventcount >= EVENT_QUEUE_SIZE) {
        RemoveEventAt(0);  // a full queue loses its oldest entry
    }
    ClientCfg.eventcodes[ClientCfg.eventcount] = code;
    ClientCfg.eventtimes[ClientCfg.eventcount] = now;
    ++ClientCfg.eventcount;
    DrvFilterUnLock(FILTER_LOCK_EVENTS);
    Signal();
}

int32_t DrvPopEvent(void) {
    const int64_t now = DEV_GetRequestEventTimeSec();
    DrvFilterLock(FILTER_LOCK_EVENTS);
    PruneEvents(now);
    if (ClientCfg.eventcount == 0) {
        DrvFilterUnLock(FILTER_LOCK_EVENTS);
        return DRV_EVENT_NONE;
    }
    const int32_t code = ClientCfg.eventcodes[0];
    RemoveEventAt(0);
    const int32_t remaining = ClientCfg.eventcount;
    DrvFilterUnLock(FILTER_LOCK_EVENTS);
    if (remaining > 0) {
        Signal();
    }
    return code;
}

void DrvConfirmEvent(void) {
    const int64_t now = DEV_GetRequestEventTimeSec();
    DEV_SetRequestEventCode(0);
    DrvFilterLock(FILTER_LOCK_EVENTS);
    PruneEvents(now);
    const int32_t remaining = ClientCfg.eventcount;
    DrvFilterUnLock(FILTER_LOCK_EVENTS);
    if (remaining > 0) {
        Signal();
    }
}

void DrvRemoveAllEvents(void) {
    DrvFilterLock(FILTER_LOCK_EVENTS);
    ClientCfg.eventcount = 0;
    DrvFilterUnLock(FILTER_LOCK_EVENTS);
}

void DrvSetFrameToSend(FrameBuffer* frame) {
    if (!frame) {
        return;
    }
    AdapterListEntry* entry = frame->adapter ? frame->adapter->entry : nullptr;
    QueueSendNode* node =
        entry ? static_cast<QueueSendNode*>(DrvMemAlloc(sizeof(QueueSendNode))) : nullptr;
    if (!node) {
        // Not queued: released here, or it would never be.
        FilterSendComplete_nolock(frame);
        return;
    }
    node->frame = frame;
    zorvInterlockedInsertTailList(&entry->sendlist, &node->link, &entry->sendlock);
}

void DrvSetFrameToSend_checkadapter(FrameBuffer* frame) {
    if (!frame) {
        return;
    }
    FilterAdapter* adapter = frame->adapter;
    if (adapter && adapter->ad_filterstate == AD_STATE_READY && frame->hdrlen == ETH_HEADER_LEN &&
        frame->framelen >= ETH_HEADER_LEN) {
        uint8_t* bytes = FrameBytes(frame);
        const uint16_t payload = static_cast<uint16_t>(frame->framelen - ETH_HEADER_LEN);
        const bool ipv4 = LoadBE16(bytes + ETH_TYPE) == ETHERTYPE_IPV4;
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
                    kmemmove(bytes + PPP_HEADER, bytes + ETH_HEADER_LEN, payload);
                    StoreBE16(bytes + PPP_PROTOCOL, PPP_PROTOCOL_IPV4);
                    frame->hdrlen = PPP_HEADER;
                    frame->framelen = static_cast<uint16_t>(payload + PPP_HEADER);
                    DrvSetFrameToSend(frame);
                    return;
                }
                break;
            default:
                break;
        }
    }
    FilterReleaseUnsent_nolock(frame);
}

int32_t DrvCopyFrame(FilterAdapter* adapter, KernNetBuf* netbuf, void* dst, uint32_t len) {
    (void)adapter;
    if (!dst || len == 0 || !netbuf) {
        return 1;
    }
    if (KERN_netbuf_len(netbuf) != len || KERN_netbuf_getdata(netbuf, dst, len) != 0) {
        return 2;
    }
    return 0;
}

}  // extern "C"
