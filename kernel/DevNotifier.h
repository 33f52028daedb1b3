// Adapter list entries: one per network interface the glue reports.
#ifndef ZORV_KERNEL_DEVNOTIFIER_H
#define ZORV_KERNEL_DEVNOTIFIER_H

#include "Queue.h"
#include "cli_filt.h"
#include "kcore.h"

// One block per interface, followed by the glue's private block of
// KERN_netdev_getaddinfolen() bytes.
struct AdapterListEntry {
    AdapterListEntry* next;  // adapter list of the module extension
    KernLockSlot statelock;  // guards `accepted`
    int32_t MTU;
    KernNetDev* netdev;  // the entry's own address when bound without a device
    FilterAdapter filter;
    int32_t accepted;       // the filter core accepted the adapter
    ZorvList sendlist;      // QueueSendNode links
    KernLockSlot sendlock;  // guards `sendlist` and `sending`
    int32_t sending;        // a send pass runs for this entry
    QueueBucket buckets[QUEUE_BUCKETS];
    void* addinfo;  // the glue's private block below
};

extern "C" {

// Walks the adapter list of the module extension without adapterlistlock.
// Writers change the list under adapterlistlock and publish a new head or
// link with a release store, so a walker sees only complete entries.
AdapterListEntry* AdapterListFirst(void);
AdapterListEntry* AdapterListNext(AdapterListEntry* entry);

// Readers of the adapter list without adapterlistlock (packet hooks, send
// passes, completions) bracket their whole use of an entry with
// AdapterListReadBegin / AdapterListReadEnd(token); they may nest. An
// unbind takes the entry out of the list first and then waits in
// AdapterListSynchronize until every reader that may still see it is done,
// so no entry is freed under a reader. Never synchronize inside a reader.
uint32_t AdapterListReadBegin(void);
void AdapterListReadEnd(uint32_t token);
void AdapterListSynchronize(void);

// Wrappers of the glue's interface notifier.
int32_t DEVN_register_device_notifier(void);
void DEVN_unregister_device_notifier(void);

// Lookups over the adapter list without adapterlistlock, for callers that
// the unbind sequence keeps away from entries being freed (packet hooks, the
// send pass). Null when there is no such entry.
AdapterListEntry* FindAdapterListEntryBynet_netdevice(KernNetDev* netdev);
AdapterListEntry* FindAdapterListEntryBydev_name(const char* name);

// Send lists and buckets of an entry that is being bound: creates their
// locks and empties them. 0, or 1 for a null entry.
int32_t QUEUE_InitFltQueue(AdapterListEntry* entry);
// Counterpart for an entry that is being unbound, once it has left the
// adapter list and its adapter is closed (so no producer can queue for it
// any more): releases the frames still waiting on its send list and those
// still recorded in its buckets, frees the nodes and destroys the locks.
// Packet buffers in flight stay with the glue; their late completions find
// no entry and do nothing. Takes filter lock 0 to release the frames.
void QUEUE_FreeFltQueue(AdapterListEntry* entry);

// The entry whose buckets record netbuf, or null.
AdapterListEntry* QUEUE_FindPacketInQueueForAllFLT(KernNetBuf* netbuf);

// Frames of all adapters handed to the glue and not yet finished: the sum of
// every bucket count, read under adapterlistlock (frame code 0x3D).
uint64_t QUEUE_CountPendingForAllFLT(void);


}  // extern "C"

#endif  // ZORV_KERNEL_DEVNOTIFIER_H
