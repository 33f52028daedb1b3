// Lists, send lists and completion buckets.
#include "Queue.h"

#include "DevNotifier.h"
#include "cli_filt.h"

namespace {

// Moves every node of `from` to the end of `to`.
void SpliceList(ZorvList* to, ZorvList* from) {
    if (!from->head) {
        return;
    }
    if (to->tail) {
        to->tail->next = from->head;
    } else {
        to->head = from->head;
    }
    to->tail = from->tail;
    zorvInitializeListHead(from);
}

}  // namespace

extern "C" {

void zorvInitializeListHead(ZorvList* list) {
    if (list) {
        list->head = nullptr;
        list->tail = nullptr;
    }
}

void zorvInsertHeadList(ZorvList* list, ZorvListEntry* entry) {
    if (!list || !entry) {
        return;
    }
    entry->next = list->head;
    list->head = entry;
    if (!list->tail) {
        list->tail = entry;
    }
}

void zorvInsertTailList(ZorvList* list, ZorvListEntry* entry) {
    if (!list || !entry) {
        return;
    }
    entry->next = nullptr;
    if (list->tail) {
        list->tail->next = entry;
    } else {
        list->head = entry;
    }
    list->tail = entry;
}

ZorvListEntry* zorvRemoveHeadList(ZorvList* list) {
    if (!list || !list->head) {
        return nullptr;
    }
    ZorvListEntry* entry = list->head;
    list->head = entry->next;
    if (!list->head) {
        list->tail = nullptr;
    }
    entry->next = nullptr;
    return entry;
}

ZorvListEntry* zorvRemoveEntryList(ZorvList* list, ZorvListEntry* entry) {
    if (!list || !entry) {
        return nullptr;
    }
    ZorvListEntry* prev = nullptr;
    for (ZorvListEntry* cur = list->head; cur; prev = cur, cur = cur->next) {
        if (cur != entry) {
            continue;
        }
        if (prev) {
            prev->next = cur->next;
        } else {
            list->head = cur->next;
        }
        if (list->tail == cur) {
            list->tail = prev;
        }
        cur->next = nullptr;
        return cur;
    }
    return nullptr;
}

void zorvInterlockedInsertHeadList(ZorvList* list, ZorvListEntry* entry, KernLockSlot* lock) {
    if (!list || !entry || !lock) {
        return;
    }
    KERN_spin_lock_lock(lock);
    zorvInsertHeadList(list, entry);
    KERN_spin_lock_unlock(lock);
}

void zorvInterlockedInsertTailList(ZorvList* list, ZorvListEntry* entry, KernLockSlot* lock) {
    if (!list || !entry || !lock) {
        return;
    }
    KERN_spin_lock_lock(lock);
    zorvInsertTailList(list, entry);
    KERN_spin_lock_unlock(lock);
}

ZorvListEntry* zorvInterlockedRemoveHeadList(ZorvList* list, KernLockSlot* lock) {
    if (!list || !lock) {
        return nullptr;
    }
    KERN_spin_lock_lock(lock);
    ZorvListEntry* entry = zorvRemoveHeadList(list);
    KERN_spin_lock_unlock(lock);
    return entry;
}

ZorvListEntry* zorvInterlockedRemoveEntryList(ZorvList* list, ZorvListEntry* entry,
                                              KernLockSlot* lock) {
    if (!list || !entry || !lock) {
        return nullptr;
    }
    KERN_spin_lock_lock(lock);
    ZorvListEntry* removed = zorvRemoveEntryList(list, entry);
    KERN_spin_lock_unlock(lock);
    return removed;
}

uint32_t QUEUE_CalcHash(uint64_t a) {
    return static_cast<uint32_t>(
        ((a >> 3) ^ (a >> 11) ^ (a >> 19) ^ (a >> 27) ^ (a >> 35) ^ (a >> 43)) & 0xFF);
}

QueueBucketNode* QUEUE_PacketToQueue(QueueBucket* bucket, KernNetBuf* netbuf, FrameBuffer* frame) {
    if (!bucket) {
        return nullptr;
    }
    QueueBucketNode* node = static_cast<QueueBucketNode*>(DrvMemAlloc(sizeof(QueueBucketNode)));
    if (!node) {
        return nullptr;
    }
    node->netbuf = netbuf;
    node->frame = frame;
    KERN_spin_lock_lock(&bucket->lock);
    zorvInsertTailList(&bucket->list, &node->link);
    ++bucket->count;
    KERN_spin_lock_unlock(&bucket->lock);
    return node;
}

FrameBuffer* QUEUE_PacketFromQueue(QueueBucket* bucket, KernNetBuf* netbuf, int32_t remove) {
    if (!bucket) {
        return nullptr;
    }
    FrameBuffer* frame = nullptr;
    QueueBucketNode* removed = nullptr;
    KERN_spin_lock_lock(&bucket->lock);
    ZorvListEntry* prev = nullptr;
    for (ZorvListEntry* link = bucket->list.head; link; prev = link, link = link->next) {
        QueueBucketNode* node = KCORE_CONTAINER_OF(link, QueueBucketNode, link);
        if (node->netbuf != netbuf) {
            continue;
        }
        frame = node->frame;
        if (remove) {
            if (prev) {
                prev->next = link->next;
            } else {
                bucket->list.head = link->next;
            }
            if (bucket->list.tail == link) {
                bucket->list.tail = prev;
            }
            --bucket->count;
            removed = node;
        }
        break;
    }
    KERN_spin_lock_unlock(&bucket->lock);
    DrvFreeMem(removed);
    return frame;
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

void QUEUE_FreeFltQueue(AdapterListEntry* entry) {
    if (!entry) {
        return;
    }

    ZorvList waiting;
    KERN_spin_lock_lock(&entry->sendlock);
    waiting = entry->sendlist;
    zorvInitializeListHead(&entry->sendlist);
    KERN_spin_lock_unlock(&entry->sendlock);

    ZorvList handed;
    zorvInitializeListHead(&handed);
    for (uint32_t i = 0; i < QUEUE_BUCKETS; ++i) {
        QueueBucket* bucket = &entry->buckets[i];
        KERN_spin_lock_lock(&bucket->lock);
        SpliceList(&handed, &bucket->list);
        bucket->count = 0;
        KERN_spin_lock_unlock(&bucket->lock);
    }

    DrvFilterLock(FILTER_LOCK_PACKET);
    while (ZorvListEntry* link = zorvRemoveHeadList(&waiting)) {
        QueueSendNode* node = KCORE_CONTAINER_OF(link, QueueSendNode, link);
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
            KERN_spin_lock_lock(&bucket->lock);
            pending += bucket->count;
            KERN_spin_lock_unlock(&bucket->lock);
        }
    }
    KERN_spin_lock_unlock(&ext->adapterlistlock);
    return pending;
}

}  // extern "C"
