// The module's time base and the signalling policy towards the service. The
// timer entry and the control entry are DeviceEntry.cpp's.
#include "Device.h"

#include "Event.h"

extern "C" {

int32_t curtick;
int32_t ServiceProcessPID;
int32_t DEV_NetTimerCallback_Started;

void INC_CURTICK(void) {
    __atomic_fetch_add(&curtick, 1, __ATOMIC_RELAXED);
}

int64_t DEV_GetRequestEventTimeSec(void) {
    int32_t sec = 0, min = 0, hour = 0, day = 0, month = 0, year = 0;
    KERN_DrvGetCurFtime(&sec, &min, &hour, &day, &month, &year, nullptr);
    const int64_t days = static_cast<int64_t>(year) * 366 + static_cast<int64_t>(month) * 31 + day;
    const int64_t minutes = (days * 24 + hour) * 60 + min;
    return minutes * 60 + sec;
}

int32_t DEV_SetRequestEventCode(int32_t signal) {
    const int32_t pid = __atomic_load_n(&ServiceProcessPID, __ATOMIC_RELAXED);
    if (signal != 1) {
        EVT_ClearEvent(pid);
        return 0;
    }
    if (EVT_SendEvent(pid) != 0) {
        // The service is gone: forget it (the event queue forgets what it
        // was told about).
        __atomic_store_n(&ServiceProcessPID, 0, __ATOMIC_RELAXED);
        return 1;
    }
    return 0;
}

int32_t DEV_InitRequestEvent(void) {
    if (EVT_InitEvent() != 0) {
        __atomic_store_n(&ServiceProcessPID, 0, __ATOMIC_RELAXED);
        return 1;
    }
    return 0;
}

int32_t DEV_FreeRequestEvent(void) {
    return EVT_CloseEvent();
}

}  // extern "C"
