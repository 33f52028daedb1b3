// Singly linked lists, the per-adapter send lists and completion buckets. The
// queues of each adapter list entry are made, emptied and counted with the
// entries (DevNotifier.h); the send pass that empties the send lists is the
// frame hand-over's (DrvFunctions.h).
#ifndef ZORV_KERNEL_QUEUE_H
#define ZORV_KERNEL_QUEUE_H

#include "kcore.h"

struct AdapterListEntry;
struct FrameBuffer;

// A list element starts with its link.
struct ZorvListEntry {
    ZorvListEntry* next;
};

// A list is a head and a tail pointer; both are null when it is empty.
struct ZorvList {
    ZorvListEntry* head;
    ZorvListEntry* tail;
};

// A frame waiting on an adapter's send list: the frame, then the list link.
struct QueueSendNode {
    FrameBuffer* frame;
    ZorvListEntry link;
};

// Record of a packet buffer handed to the glue and the frame it carries.
struct QueueBucketNode {
    ZorvListEntry link;
    KernNetBuf* netbuf;
    FrameBuffer* frame;
};

// One of the 256 completion buckets of an adapter entry.
struct QueueBucket {
    ZorvList list;
    KernLockSlot lock;
    uint64_t count;  // nodes in the list
};

enum : uint32_t {
    QUEUE_BUCKETS = 256,
};

extern "C" {

void zorvInitializeListHead(ZorvList* list);
void zorvInsertHeadList(ZorvList* list, ZorvListEntry* entry);
void zorvInsertTailList(ZorvList* list, ZorvListEntry* entry);
ZorvListEntry* zorvRemoveHeadList(ZorvList* list);
// Unlinks entry (found by walking from the head); the entry, or null when it
// is not in the list.
ZorvListEntry* zorvRemoveEntryList(ZorvList* list, ZorvListEntry* entry);

// The same under the lock in `lock`; null arguments do nothing (or give null).
void zorvInterlockedInsertHeadList(ZorvList* list, ZorvListEntry* entry, KernLockSlot* lock);
void zorvInterlockedInsertTailList(ZorvList* list, ZorvListEntry* entry, KernLockSlot* lock);
// Moves every node of `from` to the end of `to`; `from` is left empty.
void zorvSpliceList(ZorvList* to, ZorvList* from);
ZorvListEntry* zorvInterlockedRemoveHeadList(ZorvList* list, KernLockSlot* lock);
ZorvListEntry* zorvInterlockedRemoveEntryList(ZorvList* list, ZorvListEntry* entry,
                                              KernLockSlot* lock);

// Bucket number 0..255 of a packet buffer address.
uint32_t QUEUE_CalcHash(uint64_t address);

// Records (netbuf, frame) in the bucket: the new node, or null without memory.
QueueBucketNode* QUEUE_PacketToQueue(QueueBucket* bucket, KernNetBuf* netbuf, FrameBuffer* frame);
// The frame recorded for netbuf, or null. With remove non-zero its node
// leaves the bucket and is freed.
FrameBuffer* QUEUE_PacketFromQueue(QueueBucket* bucket, KernNetBuf* netbuf, int32_t remove);

}  // extern "C"

#endif  // ZORV_KERNEL_QUEUE_H
