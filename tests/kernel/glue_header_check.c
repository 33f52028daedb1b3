/* The glue layer is built as kernel C: the interface header must be plain C. */
#include "kern_glue.h"

typedef int32_t (*hook_entry)(int32_t, KernNetBuf*, KernNetDev*);

/* The packet hook as C declares it: the signature the glue calls it with. */
_Static_assert(_Generic(&Zorv_net_inputoutput, hook_entry: 1, default: 0),
               "Zorv_net_inputoutput has the hook signature");

size_t zorv_glue_lock_slot_size(void) {
    return sizeof(KernLockSlot);
}

/* The hook as C links to it; the C++ side compares it with its own view. */
hook_entry zorv_glue_hook_entry(void) {
    return Zorv_net_inputoutput;
}
