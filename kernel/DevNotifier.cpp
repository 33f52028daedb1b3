// Adapter list entries: bind, unbind and the interface events, and the
// lookups of the packet hooks.
#include "DevNotifier.h"

namespace {

// Readers of the adapter list count themselves in one of two buckets; the
// bucket new readers use flips at every synchronisation.
uint32_t reader_epoch;
// A count can rise for a moment through a reader that then sees the epoch change and takes itself
// out again, so a waiter may have to spin past such a passing value.
int64_t readers[2];

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Sends new readers to the other bucket first and only then waits for this one to drain. Without
// the flip, a steady stream of new readers could keep the count above zero for ever.
void WaitForBucket(uint32_t bucket) {
    __atomic_store_n(&reader_epoch, bucket ^ 1u, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&readers[bucket], __ATOMIC_SEQ_CST) != 0) {
        CpuRelax();
    }
}

// The entry of a handle, or without one of a name; caller holds
// adapterlistlock.
AdapterListEntry* FindLocked(DrvExtension* ext, KernNetDev* netdev, const char* name) {
    for (AdapterListEntry* e = ext->adapterlist_head; e; e = e->next) {
        // A non-null netdev decides alone and name is ignored; name is compared only when netdev
        // is null. That is how entries bound without a device are found again.
        if (netdev ? e->netdev == netdev : (name && KERN_strcmp(e->filter.ad_name, name) == 0)) {
            return e;
        }
    }
    return nullptr;
}

// Copies a name into ad_name, always NUL-terminated.
void StoreName(FilterAdapter* adapter, const char* name) {
    KERN_strncpy(adapter->ad_name, name ? name : "", sizeof(adapter->ad_name));
    adapter->ad_name[sizeof(adapter->ad_name) - 1] = '\0';
}

// Stores a hardware address; more than the 16 bytes of room are cut off.
void StoreHardAddr(FilterAdapter* adapter, uint32_t len, const uint8_t* addr) {
    if (len > sizeof(adapter->ad_hardaddr)) {
        len = sizeof(adapter->ad_hardaddr);
    }
    adapter->ad_hardaddrlen = len;
    // A null or shorter address leaves the bytes past the new data as they were, so ad_hardaddr is
    // to be read together with ad_hardaddrlen.
    if (addr) {
        kmemcpy(adapter->ad_hardaddr, addr, len);
    }
}

void SetAccepted(AdapterListEntry* entry, int32_t accepted) {
    KERN_spin_lock_lock(&entry->statelock);
    entry->accepted = accepted;
    KERN_spin_lock_unlock(&entry->statelock);
}

// The entry must be out of the list and unseen by readers by now. The queue goes first because its
// release still uses the entry's locks and filter; the glue's private block lies in the same
// allocation and goes with it.
void FreeEntry(AdapterListEntry* entry) {
    QUEUE_FreeFltQueue(entry);
    KERN_spin_lock_free(&entry->statelock);
    DrvFreeMem(entry);
}

// Runs fn on the entry of an interface event under adapterlistlock.
template <typename Fn>
void WithEntry(KernNetDev* netdev, const char* name, Fn fn) {
    DrvExtension* ext = extension_data;
    if (!ext) {
        return;
    }
    KERN_spin_lock_lock(&ext->adapterlistlock);
    if (AdapterListEntry* entry = FindLocked(ext, netdev, name)) {
        // fn runs with the spin lock held, so it must not take adapterlistlock again, as bind and
        // unbind do. An event for an unknown interface is dropped silently.
        fn(entry);
    }
    KERN_spin_lock_unlock(&ext->adapterlistlock);
}

}  // namespace

extern "C" {

uint32_t AdapterListReadBegin(void) {
    for (;;) {
        const uint32_t bucket = __atomic_load_n(&reader_epoch, __ATOMIC_SEQ_CST) & 1u;
        __atomic_fetch_add(&readers[bucket], 1, __ATOMIC_SEQ_CST);
        // Counting first and checking again closes a race. Say a reader loads epoch 0, then a
        // synchronisation sets it to 1 and finds readers[0] at zero before the reader adds itself:
        // the second load gives 1, so the reader leaves bucket 0 and retries in bucket 1. The
        // sequentially consistent order ensures that either the waiter sees the count or the
        // reader sees the flip.
        if ((__atomic_load_n(&reader_epoch, __ATOMIC_SEQ_CST) & 1u) == bucket) {
            return bucket;
        }
        // A synchronisation flipped the bucket meanwhile: count in the new one.
        __atomic_fetch_sub(&readers[bucket], 1, __ATOMIC_SEQ_CST);
    }
}

// The token must come from the matching AdapterListReadBegin, not from the current epoch, which
// may have flipped since; otherwise the wrong bucket would be decremented.
void AdapterListReadEnd(uint32_t token) {
    __atomic_fetch_sub(&readers[token & 1u], 1, __ATOMIC_SEQ_CST);
}

// Drains both buckets in turn, because a reader from before the call may be counted in either.
// Starting at epoch 0, it sets 1 and waits for readers[0], then sets 0 and waits for readers[1].
void AdapterListSynchronize(void) {
    const uint32_t first = __atomic_load_n(&reader_epoch, __ATOMIC_SEQ_CST) & 1u;
    WaitForBucket(first);
    WaitForBucket(first ^ 1u);
}

int32_t DEVN_register_device_notifier(void) {
    return KERN_register_device_notifier();
}

void DEVN_unregister_device_notifier(void) {
    KERN_unregister_device_notifier();
}

AdapterListEntry* AdapterListFirst(void) {
    DrvExtension* ext = __atomic_load_n(&extension_data, __ATOMIC_ACQUIRE);
    return ext ? __atomic_load_n(&ext->adapterlist_head, __ATOMIC_ACQUIRE) : nullptr;
}

AdapterListEntry* AdapterListNext(AdapterListEntry* entry) {
    return entry ? __atomic_load_n(&entry->next, __ATOMIC_ACQUIRE) : nullptr;
}

AdapterListEntry* FindAdapterListEntryBynet_netdevice(KernNetDev* netdev) {
    if (!netdev) {
        return nullptr;
    }
    for (AdapterListEntry* entry = AdapterListFirst(); entry; entry = AdapterListNext(entry)) {
        if (entry->netdev == netdev) {
            return entry;
        }
    }
    return nullptr;
}

AdapterListEntry* FindAdapterListEntryBydev_name(const char* name) {
    if (!name) {
        return nullptr;
    }
    for (AdapterListEntry* entry = AdapterListFirst(); entry; entry = AdapterListNext(entry)) {
        if (KERN_strcmp(entry->filter.ad_name, name) == 0) {
            return entry;
        }
    }
    return nullptr;
}

// Builds the entry outside adapterlistlock, then checks for a duplicate again and publishes it
// under the lock. A returned entry is listed but not necessarily accepted: when
// FilterCreateAdapter fails it stays in the list with accepted at 0. Null means no extension, no
// key, a duplicate, an oversized private block or no memory.
AdapterListEntry* Zorv_DEVN_BindAdapter(KernNetDev* netdev, const char* name, int32_t type,
                                        uint32_t hwaddrlen, const uint8_t* hwaddr, int32_t mtu) {
    DrvExtension* ext = extension_data;
    if (!ext || (!netdev && !name)) {
        return nullptr;
    }
    KERN_spin_lock_lock(&ext->adapterlistlock);
    // This early check only saves the work of building an entry; the one under the second lock
    // decides.
    const bool known = FindLocked(ext, netdev, name) != nullptr;
    KERN_spin_lock_unlock(&ext->adapterlistlock);
    if (known) {
        return nullptr;
    }

    const uint32_t addinfolen = KERN_netdev_getaddinfolen();
    // The limit also keeps the 32-bit size sum below from wrapping.
    if (addinfolen > 0x100000u) {
        return nullptr;  // no glue needs a megabyte per interface
    }
    const uint32_t size = static_cast<uint32_t>(sizeof(AdapterListEntry)) + addinfolen;
    auto* entry = static_cast<AdapterListEntry*>(DrvMemAlloc(size));
    if (!entry) {
        return nullptr;
    }
    kmemset(entry, 0, size);
    entry->addinfo = entry + 1;
    // An entry without a device gets its own address, which is non-null and unique among live
    // entries, so it cannot match a lookup for a real device.
    entry->netdev = netdev ? netdev : reinterpret_cast<KernNetDev*>(entry);
    KERN_spin_lock_init(&entry->statelock);
    QUEUE_InitFltQueue(entry);

    FilterAdapter* adapter = &entry->filter;
    StoreName(adapter, name);
    adapter->ad_type = static_cast<uint8_t>(type);
    StoreHardAddr(adapter, hwaddrlen, hwaddr);
    // An MTU no larger than the Ethernet header, zero and negative values included, is replaced: 0
    // becomes 1514, while 1500 is kept.
    const int32_t frame_mtu = mtu <= static_cast<int32_t>(ETH_HEADER_LEN) ? 1514 : mtu;
    adapter->ad_maxframelen = frame_mtu;
    entry->MTU = frame_mtu;
    // FltGetCurrentPMSFilter gets from an adapter to its entry through this back pointer.
    adapter->entry = entry;

    KERN_spin_lock_lock(&ext->adapterlistlock);
    // Another bind of the same interface may have come first.
    if (FindLocked(ext, netdev, name)) {
        KERN_spin_lock_unlock(&ext->adapterlistlock);
        FreeEntry(entry);
        return nullptr;
    }
    // The link is set before the head is published, so a lockless walker that sees the new head
    // can go on to the rest. Entries are added at the front, so the tail changes only when the
    // list was empty.
    entry->next = ext->adapterlist_head;
    if (!ext->adapterlist_tail) {
        ext->adapterlist_tail = entry;
    }
    __atomic_store_n(&ext->adapterlist_head, entry, __ATOMIC_RELEASE);

    // The entry is already visible here, so walkers can meet it before accepted becomes 1.
    if (FilterCreateAdapter(adapter) == KCORE_OK) {
        FilterReadyAdapter(adapter);
        SetAccepted(entry, 1);
    }
    KERN_spin_lock_unlock(&ext->adapterlistlock);
    return entry;
}

void Zorv_DEVN_UnBindAdapter(KernNetDev* netdev, const char* name) {
    DrvExtension* ext = extension_data;
    if (!ext) {
        return;
    }
    KERN_spin_lock_lock(&ext->adapterlistlock);
    AdapterListEntry* entry = FindLocked(ext, netdev, name);
    if (!entry) {
        KERN_spin_lock_unlock(&ext->adapterlistlock);
        return;
    }
    AdapterListEntry* prev = nullptr;
    // The list is singly linked, so the predecessor has to be searched for. The loop ends because
    // the entry was found under the same lock.
    for (AdapterListEntry* e = ext->adapterlist_head; e != entry; e = e->next) {
        prev = e;
    }
    // The removed entry keeps its own next pointer, so a walker standing on it still reaches the
    // rest of the list.
    AdapterListEntry* next = entry->next;
    if (prev) {
        __atomic_store_n(&prev->next, next, __ATOMIC_RELEASE);
    } else {
        __atomic_store_n(&ext->adapterlist_head, next, __ATOMIC_RELEASE);
    }
    // When the entry was the only one, prev is null and the tail becomes null along with the head.
    if (ext->adapterlist_tail == entry) {
        ext->adapterlist_tail = prev;
    }
    // Only an adapter that FilterCreateAdapter took is closed.
    if (entry->accepted) {
        FilterCloseAdapter(&entry->filter);
        SetAccepted(entry, 0);
    }
    // The lock is dropped before the wait below, which lasts as long as the slowest reader.
    KERN_spin_lock_unlock(&ext->adapterlistlock);

    // Hooks and send passes that found the entry before it left the list
    // finish first.
    AdapterListSynchronize();
    FreeEntry(entry);
}

void Zorv_DEVN_ChangeNameAdapter(KernNetDev* netdev, const char* name) {
    if (!netdev || !name) {
        return;
    }
    // The name is the new one and cannot serve as a key, so the lookup goes by netdev alone.
    WithEntry(netdev, nullptr, [name](AdapterListEntry* entry) { StoreName(&entry->filter, name); });
}

void Zorv_DEVN_ChangeAddrAdapter(KernNetDev* netdev, const char* name, uint32_t hwaddrlen,
                                 const uint8_t* hwaddr) {
    WithEntry(netdev, name, [hwaddrlen, hwaddr](AdapterListEntry* entry) {
        StoreHardAddr(&entry->filter, hwaddrlen, hwaddr);
    });
}

void Zorv_DEVN_ChangeMtuAdapter(KernNetDev* netdev, const char* name, int32_t mtu) {
    WithEntry(netdev, name, [mtu](AdapterListEntry* entry) {
        // Lock order: adapterlistlock, held by WithEntry, comes before the packet filter lock.
        // Code that needs both must keep this order or it can deadlock.
        DrvFilterLock(FILTER_LOCK_PACKET);
        entry->filter.mtu = mtu < 0 ? 0 : mtu;
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    });
}

void Zorv_DEVN_ChangeDOWNAdapter(KernNetDev* netdev, const char* name) {
    WithEntry(netdev, name,
              [](AdapterListEntry* entry) { FilterNotReadyAdapter(&entry->filter); });
}

void Zorv_DEVN_ChangeUPAdapter(KernNetDev* netdev, const char* name) {
    WithEntry(netdev, name, [](AdapterListEntry* entry) { FilterReadyAdapter(&entry->filter); });
}

// The result points into the entry's own allocation, so it is valid only while the caller's reader
// bracket or the binding keeps the entry alive.
void* Zorv_NETDEV_getaddinfo(KernNetDev* netdev) {
    AdapterListEntry* entry = FindAdapterListEntryBynet_netdevice(netdev);
    return entry ? entry->addinfo : nullptr;
}

int32_t FltGetCurrentPMSFilter(void** out) {
    if (!out) {
        return -1;
    }
    // The pointer is read once into a local, so the check and the use below concern the same
    // adapter.
    FilterAdapter* adapter = handledadapter;
    if (!adapter || !adapter->entry) {
        *out = nullptr;
        return -2;
    }
    *out = adapter->entry->addinfo;
    return 0;
}

int32_t QUEUE_InitFltQueue(AdapterListEntry* entry) {
    if (!entry) {
        return KCORE_FAIL;
    }
    KERN_spin_lock_init(&entry->sendlock);
    zorvInitializeListHead(&entry->sendlist);
    entry->sending = 0;
    for (uint32_t i = 0; i < QUEUE_BUCKETS; ++i) {
        QueueBucket* bucket = &entry->buckets[i];
        KERN_spin_lock_init(&bucket->lock);
        zorvInitializeListHead(&bucket->list);
        bucket->count = 0;
    }
    return KCORE_OK;
}

// Works in two phases: the lists are moved to local heads under their own locks, then the frames
// are released under the packet filter lock. The queue locks are thus never held together with the
// filter lock here.
void QUEUE_FreeFltQueue(AdapterListEntry* entry) {
    if (!entry) {
        return;
    }

    ZorvList waiting;
    KERN_spin_lock_lock(&entry->sendlock);
    // Copying the head takes over the whole chain; emptying the original at once leaves the nodes
    // with a single owner.
    waiting = entry->sendlist;
    zorvInitializeListHead(&entry->sendlist);
    KERN_spin_lock_unlock(&entry->sendlock);

    ZorvList handed;
    zorvInitializeListHead(&handed);
    for (uint32_t i = 0; i < QUEUE_BUCKETS; ++i) {
        QueueBucket* bucket = &entry->buckets[i];
        KERN_spin_lock_lock(&bucket->lock);
        zorvSpliceList(&handed, &bucket->list);
        bucket->count = 0;
        KERN_spin_lock_unlock(&bucket->lock);
    }

    DrvFilterLock(FILTER_LOCK_PACKET);
    while (ZorvListEntry* link = zorvRemoveHeadList(&waiting)) {
        QueueSendNode* node = KCORE_CONTAINER_OF(link, QueueSendNode, link);
        // A frame is discarded only if it still belongs to this adapter; the node is freed either
        // way.
        if (node->frame && node->frame->adapter == &entry->filter) {
            FilterDiscardFrame_nolock(node->frame);
        }
        DrvFreeMem(node);
    }
    while (ZorvListEntry* link = zorvRemoveHeadList(&handed)) {
        QueueBucketNode* node = KCORE_CONTAINER_OF(link, QueueBucketNode, link);
        if (node->frame && node->frame->adapter == &entry->filter) {
            FilterDiscardFrame_nolock(node->frame);
        }
        DrvFreeMem(node);
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);

    KERN_spin_lock_free(&entry->sendlock);
    for (uint32_t i = 0; i < QUEUE_BUCKETS; ++i) {
        KERN_spin_lock_free(&entry->buckets[i].lock);
    }
}

AdapterListEntry* QUEUE_FindPacketInQueueForAllFLT(KernNetBuf* netbuf) {
    if (!netbuf) {
        return nullptr;
    }
    // The hash depends on the buffer address alone, so one index serves every entry and a single
    // bucket per entry is searched.
    const uint32_t hash = QUEUE_CalcHash(reinterpret_cast<uintptr_t>(netbuf));
    for (AdapterListEntry* entry = AdapterListFirst(); entry; entry = AdapterListNext(entry)) {
        if (QUEUE_PacketFromQueue(&entry->buckets[hash], netbuf, 0)) {
            return entry;
        }
    }
    return nullptr;
}

uint64_t QUEUE_CountPendingForAllFLT(void) {
    DrvExtension* ext = extension_data;
    if (!ext) {
        return 0;
    }
    uint64_t pending = 0;
    KERN_spin_lock_lock(&ext->adapterlistlock);
    for (AdapterListEntry* entry = ext->adapterlist_head; entry; entry = entry->next) {
        for (uint32_t i = 0; i < QUEUE_BUCKETS; ++i) {
            QueueBucket* bucket = &entry->buckets[i];
            // Bucket locks nest inside adapterlistlock and are taken one at a time, so the sum is
            // not a snapshot: frames may be queued or finished in buckets already counted.
            KERN_spin_lock_lock(&bucket->lock);
            pending += bucket->count;
            KERN_spin_lock_unlock(&bucket->lock);
        }
    }
    KERN_spin_lock_unlock(&ext->adapterlistlock);
    return pending;
}

}  // extern "C"
