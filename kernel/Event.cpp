// Wrappers of the glue's event signal.
#include "Event.h"

namespace {

// What EVT_InitEvent set up, so that EVT_CloseEvent undoes exactly that,
// also after a failed preparation.
uint8_t lock_created;
uint8_t registered;

}  // namespace

extern "C" {

KernLockSlot SendEventSpinLock;

int32_t EVT_InitEvent(void) {
    if (!lock_created) {
        KERN_spin_lock_init(&SendEventSpinLock);
        lock_created = 1;
    }
    if (KERN_RegisterEvent() != 0) {
        return 1;
    }
    registered = 1;
    return 0;
}

int32_t EVT_CloseEvent(void) {
    if (registered) {
        KERN_DeregisterEvent();
        registered = 0;
    }
    if (lock_created) {
        KERN_spin_lock_free(&SendEventSpinLock);
        lock_created = 0;
    }
    return 0;
}

int32_t EVT_SendEvent(int32_t pid) {
    if (pid <= 0) {
        return 0;
    }
    if (!registered) {
        return 1;
    }
    KERN_spin_lock_lock(&SendEventSpinLock);
    const int32_t result = KERN_SendEvent(pid);
    KERN_spin_lock_unlock(&SendEventSpinLock);
    return result != 0 ? 1 : 0;
}

int32_t EVT_ClearEvent(int32_t pid) {
    if (pid <= 0) {
        return 0;
    }
    if (!registered) {
        return 1;
    }
    KERN_spin_lock_lock(&SendEventSpinLock);
    const int32_t result = KERN_ClearEvent(pid);
    KERN_spin_lock_unlock(&SendEventSpinLock);
    return result != 0 ? 1 : 0;
}

}  // extern "C"
