/* The glue layer is built as kernel C: the interface header must be plain C. */
#include "kern_glue.h"

typedef int32_t (*hook_entry)(int32_t, KernNetBuf*, KernNetDev*);

size_t zorv_glue_lock_slot_size(void) {
    return sizeof(KernLockSlot);
}

int zorv_glue_hook_entry_is_c(void) {
    hook_entry entry = Zorv_net_inputoutput;
    return entry != 0;
}
