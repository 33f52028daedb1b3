// Services of the module frame for the rest of the core (creating the module
// extension, the clock, the saved configuration copy) and the hand-over of
// queued frames to the glue. The extension's locks and memory are in kcore.h.
#ifndef ZORV_KERNEL_DRVFUNCTIONS_H
#define ZORV_KERNEL_DRVFUNCTIONS_H

#include "kcore.h"

struct FilterAdapter;

extern "C" {

// Steps of the start and the teardown that concern the extension: allocate
// and zero it, create its locks (adapterlistlock, filter locks 0 to 3,
// savedcfglock) and empty the adapter list; 0, or 1 without memory (nothing
// is left allocated then). The teardown destroys the locks, frees the saved
// configuration copy and the extension and forgets it; adapter entries still
// in the list are the unbind sequence's business.
int32_t DRVF_CreateExtension(void);
void DRVF_FreeExtension(void);

// Keeps a copy of a configuration blob (which the core itself never reads).
// Null data, len 0 or no extension change nothing. Always 0.
int32_t DrvSaveConfig(const void* data, uint32_t len);

// With out: the glue's 64-bit time into *out, 0. Without: the local time in
// the packed 32-bit date-time layout (two-second units in bits 0-4, minutes
// 5-10, hours 11-15, day 16-20, month 21-24, year - 1980 in 25-31).
uint32_t DrvGetCurFtime(int64_t* out);

void DrvFilterTrace(void);

// Frame hand-over.
//
// The send pass of every entry of the adapter list, or of one entry.
void QUEUE_ProcessFltQueueForAllFLT(void);
void QUEUE_ProcessFltQueueForFLT(AdapterListEntry* entry);
int32_t DRVF_ForwardLanPacketToFilter(AdapterListEntry* entry, KernNetBuf* netbuf,
                                      int32_t direction);
int32_t DRVF_LanSendRecvPacketFromFilterFromQueue(AdapterListEntry* entry);
void DRVF_SendRecvLanFilterPacketComplete(AdapterListEntry* entry, KernNetBuf* netbuf);

}  // extern "C"

#endif  // ZORV_KERNEL_DRVFUNCTIONS_H
