// The timer entry and the control entry of the glue: every 55 ms the filter
// core's tick work and the send pass, and every control request of the
// service, by its code.
#include "DevNotifier.h"
#include "Device.h"
#include "DrvFunctions.h"
#include "Drv_Stub.h"
#include "Flt_stub.h"
#include "cli_core.h"
#include "cli_ctl.h"
#include "cli_ctlrec.h"

namespace {

// A filter request: the record starts behind word0 and is as long as word0
// says, but never longer than the buffer.
void FilterRequest(uint32_t code, uint8_t* buffer, uint32_t buflen) {
    const uint32_t word0 = LoadLE32(buffer + CTLB_WORD0);
    const uint32_t whole = word0 < buflen ? word0 : buflen;
    const uint32_t reclen = whole > CTLB_RECORD ? whole - CTLB_RECORD : 0;
    const int32_t result = FilterGetInformation(code, buffer + CTLB_RECORD, reclen);
    StoreLE32(buffer + CTLB_WORD0, static_cast<uint32_t>(result));
}

}  // namespace

extern "C" {

void Zorv_DEV_NetTimerCallback(void) {
    if (__atomic_exchange_n(&DEV_NetTimerCallback_Started, 1, __ATOMIC_ACQ_REL)) {
        return;
    }
    FilterTimer();
    QUEUE_ProcessFltQueueForAllFLT();
    __atomic_store_n(&DEV_NetTimerCallback_Started, 0, __ATOMIC_RELEASE);
}

int32_t Zorv_Filter_DRV_IoControl_Function(uint32_t code, void* buffer, uint32_t* length) {
    if (!buffer || !length || *length < CTLB_WORD1) {
        return 1;
    }
    uint8_t* buf = static_cast<uint8_t*>(buffer);
    const uint32_t buflen = *length;
    if (code <= FILTER_IOCTL_LAST) {
        FilterRequest(code, buf, buflen);
        return 0;
    }
    switch (code) {
        case FRAME_IOCTL_POP_EVENT:
            if (buflen < CTLB_TWO_WORDS) {
                return 1;  // no room for the code: it stays queued
            }
            StoreLE32(buf + CTLB_WORD0, 0);
            StoreLE32(buf + CTLB_WORD1, static_cast<uint32_t>(DrvPopEvent()));
            return 0;
        case FRAME_IOCTL_CONFIRM_EVENTS:
            DrvConfirmEvent();
            return 0;
        case FRAME_IOCTL_SET_PID:
            if (buflen < CTLB_TWO_WORDS) {
                return 1;
            }
            __atomic_store_n(&ServiceProcessPID, static_cast<int32_t>(LoadLE32(buf + CTLB_WORD1)),
                             __ATOMIC_RELAXED);
            return 0;
        case FRAME_IOCTL_ADAPTER_TEXT_LEN:
            return FLTS_GetDDataLen(buf, buflen);
        case FRAME_IOCTL_ADAPTER_TEXT:
            FLTS_GetDData(reinterpret_cast<char*>(buf), buflen);
            return 0;
        case FRAME_IOCTL_SET_VPN_ADAPTER: {
            const int32_t result =
                FLTS_SetVpnAdapter(reinterpret_cast<char*>(buf + CTLB_WORD1), buflen - CTLB_WORD1);
            StoreLE32(buf + CTLB_WORD0, static_cast<uint32_t>(result));
            return 0;
        }
        case FRAME_IOCTL_PENDING_FRAMES:
            if (buflen < CTLB_TWO_WORDS) {
                return 1;
            }
            StoreLE32(buf + CTLB_WORD0, 0);
            StoreLE32(buf + CTLB_WORD1, static_cast<uint32_t>(QUEUE_CountPendingForAllFLT()));
            return 0;
        case FRAME_IOCTL_CHECK_VPN_ADAPTER: {
            const int32_t result = FLTS_CheckVpnAdapter(reinterpret_cast<const char*>(buf + CTLB_WORD1),
                                                        static_cast<int32_t>(buflen - CTLB_WORD1));
            StoreLE32(buf + CTLB_WORD0, static_cast<uint32_t>(result));
            return 0;
        }
        default:
            StoreLE32(buf + CTLB_WORD0, 0);
            return 1;
    }
}

}  // extern "C"
