// Services of the module frame for the rest of the core (the module
// extension and its locks, memory, the clock, the saved configuration copy)
// and the hand-over of queued frames to the glue.
#ifndef ZORV_KERNEL_DRVFUNCTIONS_H
#define ZORV_KERNEL_DRVFUNCTIONS_H

#include "kcore.h"

struct AdapterListEntry;
struct FilterAdapter;

// Filter locks, taken through DrvFilterLock / DrvFilterUnLock.
enum : uint32_t {
    FILTER_LOCK_PACKET = 0,   // packet path, tunnel state, adapters, timer work
    FILTER_LOCK_CONTROL = 1,  // one control request at a time
    FILTER_LOCK_SPARE = 2,    // created and destroyed, never taken
    FILTER_LOCK_EVENTS = 3,   // event queue
    FILTER_LOCKS = 4,
};

// The module extension: allocated at load, zero-filled.
//
// Lock nesting (left may be held while right is taken, never the reverse):
// adapterlistlock > filter lock 0; filter lock 1 > filter lock 0; filter
// lock 0 > filter lock 3, an entry's sendlock, the event-signal lock. An
// entry's statelock, the completion bucket locks and the event-signal lock
// are innermost; filter lock 3 is released before the event-signal lock is
// taken.
struct DrvExtension {
    void* savedcfg;  // copy of the last blob handed to DrvSaveConfig
    uint32_t savedcfgsize;
    KernLockSlot savedcfglock;
    KernLockSlot filterlock[FILTER_LOCKS];
    KernLockSlot adapterlistlock;
    AdapterListEntry* adapterlist_head;  // new entries go to the head
    AdapterListEntry* adapterlist_tail;
};

extern "C" {

extern DrvExtension* extension_data;

// Steps of the start and the teardown that concern the extension: allocate
// and zero it, create its locks (adapterlistlock, filter locks 0 to 3,
// savedcfglock) and empty the adapter list; 0, or 1 without memory (nothing
// is left allocated then). The teardown destroys the locks, frees the saved
// configuration copy and the extension and forgets it; adapter entries still
// in the list are the unbind sequence's business.
int32_t DRVF_CreateExtension(void);
void DRVF_FreeExtension(void);

// Filter lock n (0 to 3); other numbers, or no extension, do nothing.
void DrvFilterLock(uint32_t n);
void DrvFilterUnLock(uint32_t n);

// Memory from the glue: null for size 0 or when none is left.
void* DrvMemAlloc(uint32_t size);
void DrvFreeMem(void* p);

// Keeps a copy of a configuration blob (which the core itself never reads).
// Null data, len 0 or no extension change nothing. Always 0.
int32_t DrvSaveConfig(const void* data, uint32_t len);

// With out: the glue's 64-bit time into *out, 0. Without: the local time in
// the packed 32-bit date-time layout (two-second units in bits 0-4, minutes
// 5-10, hours 11-15, day 16-20, month 21-24, year - 1980 in 25-31).
uint32_t DrvGetCurFtime(int64_t* out);

void DrvFilterTrace(void);

// Frame hand-over.
int32_t DRVF_ForwardLanPacketToFilter(AdapterListEntry* entry, KernNetBuf* netbuf,
                                      int32_t direction);
int32_t DRVF_LanSendRecvPacketFromFilterFromQueue(AdapterListEntry* entry);
void DRVF_SendRecvLanFilterPacketComplete(AdapterListEntry* entry, KernNetBuf* netbuf);

}  // extern "C"

#endif  // ZORV_KERNEL_DRVFUNCTIONS_H
