// Load and unload of the module, and the packet hook entries: every frame of
// every bound interface passes here.
#include "NFFilter.h"

#include "DevNotifier.h"
#include "Device.h"
#include "DrvFunctions.h"
#include "Drv_Stub.h"
#include "Queue.h"
#include "cli_core.h"
#include "cli_filt.h"

namespace {

enum : uint32_t {
    CONTROL_DEVICE_FLAGS = 0x20000,
    TIMER_PERIOD_MS = 55,
};

// What the start has set up, so that the teardown undoes exactly that, also
// after a start that failed part way.
struct Registered {
    uint8_t device;
    uint8_t device_notifier;
    uint8_t pm_notifier;
    uint8_t hooks;
    uint8_t timer;
};
Registered registered;

// Entries still bound when the module goes: unbound here, so none outlives
// the filter core and the extension that holds the list.
void UnbindRemaining() {
    for (;;) {
        DrvExtension* ext = extension_data;
        if (!ext) {
            return;
        }
        KERN_spin_lock_lock(&ext->adapterlistlock);
        AdapterListEntry* entry = ext->adapterlist_head;
        KernNetDev* netdev = entry ? entry->netdev : nullptr;
        KERN_spin_lock_unlock(&ext->adapterlistlock);
        if (!entry) {
            return;
        }
        Zorv_DEVN_UnBindAdapter(netdev, nullptr);
    }
}

}  // namespace

extern "C" {

int32_t FilterStarted;

int32_t Zorv_DriverEntry(void) {
    if (DRVF_CreateExtension() != KCORE_OK) {
        return KCORE_FAIL;
    }
    if (!FilterStarted) {
        if (FilterStart() != KCORE_OK) {
            return KCORE_FAIL;
        }
        FilterStarted = 1;
    }
    DrvRemoveAllEvents();
    if (KERN_RegisterDevice(CONTROL_DEVICE_FLAGS) != 0) {
        return KCORE_FAIL;
    }
    registered.device = 1;
    if (DEV_InitRequestEvent() != 0) {
        return KCORE_FAIL;
    }
    // These results are not looked at; only what worked is undone later.
    registered.device_notifier = DEVN_register_device_notifier() == 0;
    registered.pm_notifier = KERN_register_pm_notifier() == 0;
    registered.hooks = KERN_net_register_hooks() == 0;
    registered.timer = KERN_InitTimer(TIMER_PERIOD_MS) == 0;
    return KCORE_OK;
}

void Zorv_DriverUnload(void) {
    if (registered.timer) {
        KERN_DestroyTimer();
        registered.timer = 0;
    }
    if (registered.hooks) {
        KERN_net_unregister_hooks();
        registered.hooks = 0;
    }
    if (registered.pm_notifier) {
        KERN_unregister_pm_notifier();
        registered.pm_notifier = 0;
    }
    if (registered.device_notifier) {
        DEVN_unregister_device_notifier();
        registered.device_notifier = 0;
    }
    if (registered.device) {
        KERN_DeregisterDevice();
        registered.device = 0;
    }
    DEV_FreeRequestEvent();
    UnbindRemaining();
    if (FilterStarted) {
        FilterStop();
        FilterStarted = 0;
    }
    DRVF_FreeExtension();
}

int32_t Zorv_init_module(void) {
    KERN_printk("ZORVNFFLT: init_module: Filter driver loading...\n");
    const int32_t result = Zorv_DriverEntry();
    KERN_printk("ZORVNFFLT: init_module: Filter driver loaded\n");
    return result;
}

void Zorv_cleanup_module(void) {
    KERN_printk("ZORVNFFLT: cleanup_module: Filter driver unloading...\n");
    Zorv_DriverUnload();
    KERN_printk("ZORVNFFLT: cleanup_module: Filter driver unloaded\n");
}

int32_t Zorv_net_inputoutputEx(int32_t dir, KernNetBuf* nb, KernNetDev* netdev,
                               int32_t run_send_pass) {
    if (!nb) {
        return RECV_PASS;
    }
    const uint32_t reader = AdapterListReadBegin();
    int32_t verdict = RECV_PASS;
    if (AdapterListEntry* entry = FindAdapterListEntryBynet_netdevice(netdev)) {
        // The glue's direction 0 is a frame from the network: the filter's 1.
        const int32_t direction = dir == 0 ? 1 : 0;
        verdict = DRVF_ForwardLanPacketToFilter(entry, nb, direction);
        // Frames produced while the frame was handled leave only now, with
        // no lock held.
        if (run_send_pass) {
            QUEUE_ProcessFltQueueForAllFLT();
        }
    }
    AdapterListReadEnd(reader);
    return verdict;
}

int32_t Zorv_net_inputoutput(int32_t dir, KernNetBuf* nb, KernNetDev* netdev) {
    return Zorv_net_inputoutputEx(dir, nb, netdev, 1);
}

void Zorv_net_inputoutput_complete(int32_t x, KernNetBuf* nb, KernNetDev* netdev) {
    (void)x;
    const uint32_t reader = AdapterListReadBegin();
    if (AdapterListEntry* entry = FindAdapterListEntryBynet_netdevice(netdev)) {
        DRVF_SendRecvLanFilterPacketComplete(entry, nb);
    }
    AdapterListReadEnd(reader);
}

void Zorv_net_inputoutput_CheckQueue(void) {
    QUEUE_ProcessFltQueueForAllFLT();
}

}  // extern "C"
