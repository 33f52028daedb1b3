// Lists, send lists and completion buckets. The queues of each adapter list
// entry are made, emptied and counted with the entries (DevNotifier.cpp).
#include "Queue.h"

extern "C" {

// Links nodes into singly linked lists with a head and a tail pointer, and uses such lists to
// record which frame a packet buffer carries. The plain list functions take no lock; the
// interlocked ones wrap them in the lock they are given, so code already holding that lock uses
// the plain form. The bucket functions take the bucket's own lock. Head and tail are null together
// and the last node's next is null, which tail insertion and splicing rely on.
void zorvSpliceList(ZorvList* to, ZorvList* from) {
    if (!from->head) {
        return;
    }
    if (to->tail) {
        to->tail->next = from->head;
    } else {
        to->head = from->head;
    }
    to->tail = from->tail;
    // The nodes belong to the other list now; a head left here would let both lists hand out the
    // same nodes.
    zorvInitializeListHead(from);
}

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
    // In an empty list the new entry is also the last. With the tail left null, the next tail
    // insert would overwrite the head and lose this entry.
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
        // The tail steps back to the predecessor, which is null when cur was the sole node, so
        // head and tail become null together.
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

// Folds six byte-wide windows of the address, bits 3 to 50, into one byte; the low three bits are
// ignored. 0x1000 gives 2 (from the shift by 11) and 0x1008 gives 1 ^ 2 = 3.
uint32_t QUEUE_CalcHash(uint64_t a) {
    return static_cast<uint32_t>(
        ((a >> 3) ^ (a >> 11) ^ (a >> 19) ^ (a >> 27) ^ (a >> 35) ^ (a >> 43)) & 0xFF);
}

QueueBucketNode* QUEUE_PacketToQueue(QueueBucket* bucket, KernNetBuf* netbuf, FrameBuffer* frame) {
    if (!bucket) {
        return nullptr;
    }
    // Allocated before the lock is taken, so the lock is held just for the linking. An existing
    // record for the same netbuf is not looked for; lookups walk from the head and find the older
    // one first.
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
    // The node is unlinked and its frame pointer copied by now, so it can be freed outside the
    // lock.
    DrvFreeMem(removed);
    return frame;
}

}  // extern "C"
