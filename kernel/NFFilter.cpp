// Packet hook entries: every frame of every bound interface passes here.
#include "DevNotifier.h"
#include "DrvFunctions.h"
#include "Queue.h"
#include "cli_filt.h"

extern "C" {

int32_t Zorv_net_inputoutputEx(int32_t dir, KernNetBuf* nb, KernNetDev* netdev,
                               int32_t run_send_pass) {
    if (!nb) {
        return RECV_PASS;
    }
    AdapterListEntry* entry = FindAdapterListEntryBynet_netdevice(netdev);
    if (!entry) {
        return RECV_PASS;
    }
    // The glue's direction 0 is a frame from the network: the filter's 1.
    const int32_t direction = dir == 0 ? 1 : 0;
    const int32_t verdict = DRVF_ForwardLanPacketToFilter(entry, nb, direction);
    // Frames produced while the frame was handled leave only now, with no
    // lock held.
    if (run_send_pass) {
        QUEUE_ProcessFltQueueForAllFLT();
    }
    return verdict;
}

int32_t Zorv_net_inputoutput(int32_t dir, KernNetBuf* nb, KernNetDev* netdev) {
    return Zorv_net_inputoutputEx(dir, nb, netdev, 1);
}

void Zorv_net_inputoutput_complete(int32_t x, KernNetBuf* nb, KernNetDev* netdev) {
    (void)x;
    AdapterListEntry* entry = FindAdapterListEntryBynet_netdevice(netdev);
    if (entry) {
        DRVF_SendRecvLanFilterPacketComplete(entry, nb);
    }
}

void Zorv_net_inputoutput_CheckQueue(void) {
    QUEUE_ProcessFltQueueForAllFLT();
}

}  // extern "C"
