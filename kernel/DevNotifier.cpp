// Adapter list lookups.
#include "DevNotifier.h"

extern "C" {

AdapterListEntry* AdapterListFirst(void) {
    DrvExtension* ext = __atomic_load_n(&extension_data, __ATOMIC_ACQUIRE);
    return ext ? __atomic_load_n(&ext->adapterlist_head, __ATOMIC_ACQUIRE) : nullptr;
}

AdapterListEntry* AdapterListNext(AdapterListEntry* entry) {
    return entry ? __atomic_load_n(&entry->next, __ATOMIC_ACQUIRE) : nullptr;
}

AdapterListEntry* FindAdapterListEntryBynet_netdevice(KernNetDev* netdev) {
    if (!netdev) {
        return nullptr;
    }
    for (AdapterListEntry* entry = AdapterListFirst(); entry; entry = AdapterListNext(entry)) {
        if (entry->netdev == netdev) {
            return entry;
        }
    }
    return nullptr;
}

AdapterListEntry* FindAdapterListEntryBydev_name(const char* name) {
    if (!name) {
        return nullptr;
    }
    for (AdapterListEntry* entry = AdapterListFirst(); entry; entry = AdapterListNext(entry)) {
        if (KERN_strcmp(entry->filter.ad_name, name) == 0) {
            return entry;
        }
    }
    return nullptr;
}

}  // extern "C"
