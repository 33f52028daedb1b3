// Power notifications: the service learns of standby and resume through the
// event queue, which is emptied first so that only the power event remains.
// Before the module has started (or once it has ended) there is neither the
// queue's lock nor a service to tell: the event is dropped, as the start
// empties the queue anyway.
#include "Drv_Stub.h"
#include "kcore.h"

namespace {

void QueuePowerEvent(int32_t code) {
    if (!__atomic_load_n(&extension_data, __ATOMIC_ACQUIRE)) {
        return;
    }
    DrvRemoveAllEvents();
    DrvSendEvent(code);
}

}  // namespace

extern "C" {

void Zorv_PM_StandByPrepare(void) {
    QueuePowerEvent(DRV_EVENT_STANDBY);
}

void Zorv_PM_PostStandBy(void) {
    QueuePowerEvent(DRV_EVENT_RESUME);
}

}  // extern "C"
