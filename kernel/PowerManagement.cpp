// Power notifications: the service learns of standby and resume through the
// event queue, which is emptied first so that only the power event remains.
#include "Drv_Stub.h"
#include "kcore.h"

extern "C" {

void Zorv_PM_StandByPrepare(void) {
    DrvRemoveAllEvents();
    DrvSendEvent(DRV_EVENT_STANDBY);
}

void Zorv_PM_PostStandBy(void) {
    DrvRemoveAllEvents();
    DrvSendEvent(DRV_EVENT_RESUME);
}

}  // extern "C"
