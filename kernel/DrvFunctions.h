// Services of the module frame for the rest of the core (creating the module
// extension, the clock, the saved configuration copy) and the hand-over of
// queued frames to the glue. The extension's locks and memory are in kcore.h.
#ifndef ZORV_KERNEL_DRVFUNCTIONS_H
#define ZORV_KERNEL_DRVFUNCTIONS_H

#include "kcore.h"

struct FilterAdapter;

// The packed 32-bit date-time layout: each part as the glue delivers it,
// masked to its field and put at the field's lowest bit (the year's high bit
// falls off the word).
struct FtimeField {
    uint32_t shift;
    uint32_t mask;
};
inline constexpr FtimeField FTIME_HALFSECONDS = {0, 0x1F};  // seconds in two-second units
inline constexpr FtimeField FTIME_MINUTES = {5, 0x3F};
inline constexpr FtimeField FTIME_HOURS = {11, 0x1F};
inline constexpr FtimeField FTIME_DAY = {16, 0x1F};
inline constexpr FtimeField FTIME_MONTH = {21, 0x0F};
inline constexpr FtimeField FTIME_YEAR = {25, 0xFF};  // the glue's year + 68: years since 1980
inline constexpr uint32_t FTIME_SECONDS_UNIT = 2;
inline constexpr int32_t FTIME_YEAR_BIAS = 68;

static inline uint32_t PackFtime(uint32_t value, FtimeField field) {
    return (value & field.mask) << field.shift;
}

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
// the packed 32-bit date-time layout below.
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
