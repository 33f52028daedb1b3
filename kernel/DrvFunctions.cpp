// Services of the module frame, and the hand-over of queued frames to the
// glue (send pass and completion).
#include "DrvFunctions.h"

#include "DevNotifier.h"
#include "Queue.h"
#include "cli_filt.h"

namespace {

int32_t EntryAccepted(AdapterListEntry* entry) {
    KERN_spin_lock_lock(&entry->statelock);
    const int32_t accepted = entry->accepted;
    KERN_spin_lock_unlock(&entry->statelock);
    return accepted;
}

// Releases a frame whose hand-over ended early, unless another adapter's
// frame strayed onto this entry's list.
void ReleaseFrameOf(AdapterListEntry* entry, FrameBuffer* frame) {
    if (frame->adapter == &entry->filter) {
        FilterSendComplete(frame);
    }
}

// Hands one queued frame to the glue: a packet buffer with a copy of the
// frame bytes is recorded in its completion bucket and then transmitted or
// delivered; the frame is released when the glue reports the buffer
// finished. No lock is held here: the glue may complete the buffer before
// its queue call returns.
void HandOverFrame(AdapterListEntry* entry, FrameBuffer* frame) {
    const int32_t to_device = frame->side == PORT_SIDE_NETWORK;
    KernNetBuf* netbuf = nullptr;
    if (frame->framelen != 0 && EntryAccepted(entry)) {
        netbuf = KERN_netbuf_alloc(entry->netdev, FrameBytes(frame), frame->framelen, to_device);
    }
    if (!netbuf) {
        ReleaseFrameOf(entry, frame);
        return;
    }

    QueueBucket* bucket = &entry->buckets[QUEUE_CalcHash(reinterpret_cast<uintptr_t>(netbuf))];
    // Without a bucket node the buffer still goes out, but nothing would
    // release the frame at its completion: it is released right after the
    // hand-over instead (the buffer carries its own copy of the bytes).
    const bool recorded = QUEUE_PacketToQueue(bucket, netbuf, frame) != nullptr;

    KernNetBuf* one = netbuf;
    const int32_t refused = to_device ? KERN_netbuf_queue_send(&one, 1, entry->netdev)
                                      : KERN_netbuf_queue_recv(&one, 1, entry->netdev);
    if (refused != 0) {
        // Completed at once: the glue never had the buffer.
        if (recorded) {
            QUEUE_PacketFromQueue(bucket, netbuf, 1);
        }
        KERN_netbuf_free(netbuf);
        ReleaseFrameOf(entry, frame);
    } else if (!recorded) {
        ReleaseFrameOf(entry, frame);
    }
    // A recorded frame may already be released by now: not touched any more.
}

}  // namespace

extern "C" {

DrvExtension* extension_data;

int32_t DRVF_CreateExtension(void) {
    DrvExtension* ext = static_cast<DrvExtension*>(DrvMemAlloc(sizeof(DrvExtension)));
    if (!ext) {
        return KCORE_FAIL;
    }
    kmemset(ext, 0, sizeof(*ext));
    KERN_spin_lock_init(&ext->adapterlistlock);
    ext->adapterlist_head = nullptr;
    ext->adapterlist_tail = nullptr;
    for (uint32_t n = 0; n < FILTER_LOCKS; ++n) {
        KERN_spin_lock_init(&ext->filterlock[n]);
    }
    KERN_spin_lock_init(&ext->savedcfglock);
    __atomic_store_n(&extension_data, ext, __ATOMIC_RELEASE);
    return KCORE_OK;
}

void DRVF_FreeExtension(void) {
    DrvExtension* ext = extension_data;
    if (!ext) {
        return;
    }
    __atomic_store_n(&extension_data, nullptr, __ATOMIC_RELEASE);
    KERN_spin_lock_free(&ext->adapterlistlock);
    for (uint32_t n = 0; n < FILTER_LOCKS; ++n) {
        KERN_spin_lock_free(&ext->filterlock[n]);
    }
    KERN_spin_lock_free(&ext->savedcfglock);
    // The saved configuration copy goes with the extension that owns it.
    DrvFreeMem(ext->savedcfg);
    DrvFreeMem(ext);
}

void DrvFilterLock(uint32_t n) {
    DrvExtension* ext = __atomic_load_n(&extension_data, __ATOMIC_ACQUIRE);
    if (!ext) {
        KCORE_WARN("DrvFilterLock(%u) without the module extension", n);
        return;
    }
    if (n < FILTER_LOCKS) {
        KERN_spin_lock_lock(&ext->filterlock[n]);
    }
}

void DrvFilterUnLock(uint32_t n) {
    DrvExtension* ext = __atomic_load_n(&extension_data, __ATOMIC_ACQUIRE);
    if (!ext) {
        KCORE_WARN("DrvFilterUnLock(%u) without the module extension", n);
        return;
    }
    if (n < FILTER_LOCKS) {
        KERN_spin_lock_unlock(&ext->filterlock[n]);
    }
}

void* DrvMemAlloc(uint32_t size) {
    return size == 0 ? nullptr : KERN_kmalloc(size);
}

void DrvFreeMem(void* p) {
    if (p) {
        KERN_kfree(p);
    }
}

int32_t DrvSaveConfig(const void* data, uint32_t len) {
    DrvExtension* ext = extension_data;
    if (!data || len == 0 || !ext) {
        return 0;
    }
    // The copy is made before the lock is taken, and the old one freed after:
    // under a spin lock only the kernel's atomic allocator serves, and a
    // large blob can be more than it has.
    void* copy = DrvMemAlloc(len);
    if (copy) {
        kmemcpy(copy, data, len);
    }
    KERN_spin_lock_lock(&ext->savedcfglock);
    void* old = ext->savedcfg;
    ext->savedcfg = copy;
    ext->savedcfgsize = copy ? len : 0;
    KERN_spin_lock_unlock(&ext->savedcfglock);
    DrvFreeMem(old);
    return 0;
}

uint32_t DrvGetCurFtime(int64_t* out) {
    if (out) {
        int64_t time64 = 0;
        KERN_DrvGetCurFtime(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &time64);
        *out = time64;
        return 0;
    }
    int32_t sec = 0, min = 0, hour = 0, day = 0, month = 0, year = 0;
    KERN_DrvGetCurFtime(&sec, &min, &hour, &day, &month, &year, nullptr);
    return PackFtime(static_cast<uint32_t>(sec) / FTIME_SECONDS_UNIT, FTIME_HALFSECONDS) |
           PackFtime(static_cast<uint32_t>(min), FTIME_MINUTES) |
           PackFtime(static_cast<uint32_t>(hour), FTIME_HOURS) |
           PackFtime(static_cast<uint32_t>(day), FTIME_DAY) |
           PackFtime(static_cast<uint32_t>(month), FTIME_MONTH) |
           PackFtime(static_cast<uint32_t>(year + FTIME_YEAR_BIAS), FTIME_YEAR);
}

void DrvFilterTrace(void) {}

int32_t DRVF_IsFilterReady(AdapterListEntry* entry) {
    return entry ? EntryAccepted(entry) : 0;
}

KernNetBuf* DRVF_BufferToNetPacket(AdapterListEntry* entry, const void* data, uint32_t len,
                                   int32_t to_device) {
    if (!entry || !EntryAccepted(entry)) {
        return nullptr;
    }
    return KERN_netbuf_alloc(entry->netdev, data, len, to_device);
}

int32_t DRVF_GetVpnNetDevice(KernNetDev** out) {
    if (!out) {
        return -1;
    }
    AdapterListEntry* entry = nullptr;
    if (FilterGetCurrentPMSFilter(&entry) != 0) {
        return -2;
    }
    // An entry bound without a device carries its own address as handle,
    // which the glue must never take for one of its devices.
    KernNetDev* netdev = entry->netdev;
    if (!netdev || netdev == reinterpret_cast<KernNetDev*>(entry)) {
        return -3;
    }
    *out = netdev;
    return 0;
}

int32_t DRVF_AddCaptiveBrowserTupple(void) {
    return -1;
}

int32_t DRVF_ForwardLanPacketToFilter(AdapterListEntry* entry, KernNetBuf* netbuf,
                                      int32_t direction) {
    // The handler is installed and removed under filter lock 0 while hooks run.
    FilterRecvHandler handler =
        entry ? __atomic_load_n(&entry->filter.recvhandler, __ATOMIC_ACQUIRE) : nullptr;
    if (!netbuf || !handler) {
        return RECV_NOT_HANDLED;
    }
    return handler(&entry->filter, direction, netbuf, KERN_netbuf_len(netbuf));
}

int32_t DRVF_LanSendRecvPacketFromFilterFromQueue(AdapterListEntry* entry) {
    if (!entry || !EntryAccepted(entry)) {
        return 1;
    }

    // One pass per entry owns the send list at a time; a pass that finds
    // another running leaves the new frames to it.
    KERN_spin_lock_lock(&entry->sendlock);
    if (entry->sending) {
        KERN_spin_lock_unlock(&entry->sendlock);
        return 0;
    }
    entry->sending = 1;
    ZorvListEntry* link = zorvRemoveHeadList(&entry->sendlist);
    KERN_spin_lock_unlock(&entry->sendlock);

    for (;;) {
        if (!link) {
            // Look once more under the lock, so that a frame appended while
            // the pass was ending is not stranded until the next pass.
            KERN_spin_lock_lock(&entry->sendlock);
            link = zorvRemoveHeadList(&entry->sendlist);
            if (!link) {
                entry->sending = 0;
                KERN_spin_lock_unlock(&entry->sendlock);
                break;
            }
            KERN_spin_lock_unlock(&entry->sendlock);
        }
        QueueSendNode* node = KCORE_CONTAINER_OF(link, QueueSendNode, link);
        FrameBuffer* frame = node->frame;
        DrvFreeMem(node);
        if (frame) {
            HandOverFrame(entry, frame);
        }
        link = zorvInterlockedRemoveHeadList(&entry->sendlist, &entry->sendlock);
    }
    return 0;
}

void DRVF_SendRecvLanFilterPacketComplete(AdapterListEntry* entry, KernNetBuf* netbuf) {
    if (!entry || !netbuf || !EntryAccepted(entry)) {
        return;
    }
    QueueBucket* bucket = &entry->buckets[QUEUE_CalcHash(reinterpret_cast<uintptr_t>(netbuf))];
    FrameBuffer* frame = QUEUE_PacketFromQueue(bucket, netbuf, 1);
    if (frame) {
        ReleaseFrameOf(entry, frame);
    }
}

void QUEUE_ProcessFltQueueForAllFLT(void) {
    const uint32_t reader = AdapterListReadBegin();
    for (AdapterListEntry* entry = AdapterListFirst(); entry; entry = AdapterListNext(entry)) {
        DRVF_LanSendRecvPacketFromFilterFromQueue(entry);
    }
    AdapterListReadEnd(reader);
}

void QUEUE_ProcessFltQueueForFLT(AdapterListEntry* entry) {
    DRVF_LanSendRecvPacketFromFilterFromQueue(entry);
}

}  // extern "C"
