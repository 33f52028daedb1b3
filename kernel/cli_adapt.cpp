// Filter adapters: the filter core's chain of adapters, their states, and
// the choice of the tunnel adapter.
#include "Device.h"
#include "Drv_Stub.h"
#include "cli_filt.h"
#include "cli_record.h"

namespace {

// Keeps the chain of filter adapters and moves each one through its states: created when it joins,
// ready, back to created when it stops being ready, closed when it leaves. The chain, the states
// and the chosen tunnel adapter in client.cur_adapter are changed under the packet filter lock,
// which the exported functions take after testing that the filter has started. Pointers from
// callers are checked against the chain by address before their state is trusted. Losing or
// readying an adapter is passed on through the filter hooks, when set, and through adapter events.
bool InChain(const FilterAdapter* adapter) {
    for (const FilterAdapter* a = firstadapter; a; a = a->next) {
        if (a == adapter) {
            return true;
        }
    }
    return false;
}

// Tested before the filter lock is taken. The acquire load keeps the accesses that follow from
// moving ahead of the test.
bool Started() {
    return __atomic_load_n(&CLI_FilterStarted, __ATOMIC_ACQUIRE) != 0;
}

// The made-up hardware address of adapters without MAC addresses.
const char* MadeUpAddress(uint8_t type) {
    // Each name is exactly six characters, the size of a hardware address, and is copied without
    // its NUL. Null for other types leaves the adapter's own address in place.
    switch (type) {
        case AD_TYPE_ETHERTYPE:
            return "NOMACS";
        case AD_TYPE_RAWIP:
            return "EIPMAC";
        case AD_TYPE_PPP:
            return "PPPMAC";
        default:
            return nullptr;
    }
}

// The tests of choosing (with the state test) and checking (without);
// filter lock 0 held.
int32_t VpnAdapterVerdict(FilterAdapter* adapter, bool need_connected) {
    if (need_connected && client.state != CLIENT_STATE_CONNECTED) {
        return -1;
    }
    // With a tunnel adapter already chosen, an unknown or unready adapter still gives 0. So 0 does
    // not prove that this adapter is usable, and FilterSetVpnAdapter tests chain and state again.
    if (!InChain(adapter)) {
        return client.cur_adapter ? 0 : -23;
    }
    if (adapter->ad_filterstate != AD_STATE_READY) {
        return client.cur_adapter ? 0 : -3;
    }
    return 0;
}

}  // namespace

extern "C" {

FilterAdapter* firstadapter;
// Length of the chain; changed together with it under the filter lock.
int32_t numadapters;

int32_t FilterCreateAdapter(FilterAdapter* adapter) {
    if (!adapter || !Started()) {
        return KCORE_FAIL;
    }
    // Both ports come from one block, allocated before the lock is taken. If the adapter turns out
    // to be in the chain already, the block is given back and the call still succeeds.
    auto* ports = static_cast<FilterPort*>(DrvMemAlloc(2 * sizeof(FilterPort)));
    DrvFilterLock(FILTER_LOCK_PACKET);
    if (InChain(adapter)) {
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        DrvFreeMem(ports);
        return KCORE_OK;
    }
    handledadapter = adapter;
    if (!ports) {
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        return KCORE_FAIL;
    }
    kmemset(ports, 0, 2 * sizeof(FilterPort));
    ++numadapters;
    const FilterHooks* hooks = filterhooks;
    ports[0].side = PORT_SIDE_HOST;
    ports[0].ipstate = hooks ? hooks->ipstate[PORT_SIDE_HOST] : nullptr;
    ports[0].other = &ports[1];
    ports[1].side = PORT_SIDE_NETWORK;
    ports[1].ipstate = hooks ? hooks->ipstate[PORT_SIDE_NETWORK] : nullptr;
    ports[1].other = &ports[0];
    // portblock owns the memory; ports[0] and ports[1] point into it, so closing frees portblock
    // alone.
    adapter->portblock = ports;
    adapter->ports[0] = &ports[0];
    adapter->ports[1] = &ports[1];
    // Stored with release order after the ports are linked, so a reader that acquires the handler
    // also sees the ports.
    __atomic_store_n(&adapter->recvhandler, hooks ? hooks->recvhandler : nullptr,
                     __ATOMIC_RELEASE);
    adapter->ad_filterstate = AD_STATE_CREATED;
    adapter->next = nullptr;
    // Walks the links rather than the nodes, so appending to an empty chain needs no special case.
    FilterAdapter** link = &firstadapter;
    while (*link) {
        link = &(*link)->next;
    }
    *link = adapter;
    if (const char* made_up = MadeUpAddress(adapter->ad_type)) {
        adapter->ad_hardaddrlen = ETH_ADDR_LEN;
        kmemcpy(adapter->ad_hardaddr, made_up, ETH_ADDR_LEN);
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return KCORE_OK;
}

void FilterCloseAdapter(FilterAdapter* adapter) {
    if (!adapter || !Started()) {
        return;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    const FilterHooks* hooks = filterhooks;
    // This hook also runs for an adapter that is not in the chain; everything after the chain test
    // does not.
    if (hooks) {
        hooks->adapter_closing(adapter);
    }
    if (!InChain(adapter)) {
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        return;
    }
    FilterAdapter** link = &firstadapter;
    // Has no end test: it relies on the InChain check above.
    while (*link != adapter) {
        link = &(*link)->next;
    }
    *link = adapter->next;
    adapter->next = nullptr;
    --numadapters;
    if (client.cur_adapter == adapter) {
        // Cleared before the hook and the event, so neither finds the closing adapter still
        // chosen.
        client.cur_adapter = nullptr;
        if (hooks) {
            hooks->tunnel_adapter_lost();
        }
        DrvSendEvent(DRV_EVENT_ADAPTER);
    }
    // Called while the port block still exists; it is freed right after.
    if (hooks) {
        hooks->adapter_closed(adapter);
    }
    DrvFreeMem(adapter->portblock);
    adapter->portblock = nullptr;
    adapter->ports[0] = nullptr;
    adapter->ports[1] = nullptr;
    adapter->ad_filterstate = AD_STATE_CLOSED;
    __atomic_store_n(&adapter->recvhandler, static_cast<FilterRecvHandler>(nullptr),
                     __ATOMIC_RELEASE);
    // Nothing may point at the adapter once its entry is gone.
    if (handledadapter == adapter) {
        handledadapter = nullptr;
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

void FilterReadyAdapter(FilterAdapter* adapter) {
    if (!adapter || !Started()) {
        return;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    // Only adapters of the chain have ports to handle frames with.
    if (InChain(adapter) && adapter->ad_filterstate != AD_STATE_READY) {
        adapter->ad_filterstate = AD_STATE_READY;
        if (client.cur_adapter == adapter && filterhooks) {
            filterhooks->tunnel_adapter_ready();
        }
        // Sent for whichever adapter became ready, not just the chosen one, as long as one is
        // chosen and the tunnel is not connected.
        if (client.cur_adapter && client.state != CLIENT_STATE_CONNECTED) {
            DrvSendEvent(DRV_EVENT_ADAPTER);
        }
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

void FilterNotReadyAdapter(FilterAdapter* adapter) {
    if (!adapter || !Started()) {
        return;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    if (InChain(adapter) && adapter->ad_filterstate != AD_STATE_CREATED) {
        adapter->ad_filterstate = AD_STATE_CREATED;
        // The choice is kept; the session merely gets an end tick FILTER_NOTREADY_GRACE ticks
        // ahead.
        if (client.cur_adapter == adapter) {
            client.session_end_tick = curtick + static_cast<int32_t>(FILTER_NOTREADY_GRACE);
        }
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

// Choosing needs a connected client and a ready adapter of the chain. A null adapter just asks
// whether one is chosen: 0 or -22. A choice is not replaced here: with A chosen, asking for B
// gives 0 and A in out.
int32_t FilterSetVpnAdapter(FilterAdapter* adapter, FilterAdapter** out) {
    if (!Started()) {
        if (out) {
            *out = client.cur_adapter;
        }
        return -21;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    if (out) {
        *out = client.cur_adapter;
    }
    int32_t result;
    if (!adapter) {
        result = client.cur_adapter ? 0 : -22;
    } else {
        result = VpnAdapterVerdict(adapter, true);
        if (result == 0 && InChain(adapter) && adapter->ad_filterstate == AD_STATE_READY &&
            (!client.cur_adapter || client.cur_adapter == adapter)) {
            client.cur_adapter = adapter;
            // The address is copied into the client record, so it has to be taken again with each
            // choice.
            kmemcpy(client.adapter_mac, adapter->ad_hardaddr, sizeof(client.adapter_mac));
            if (out) {
                *out = adapter;
            }
        }
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return result;
}

int32_t FilterCheckVpnAdapter(FilterAdapter* adapter) {
    if (!Started()) {
        return -21;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    const int32_t result =
        adapter ? VpnAdapterVerdict(adapter, false) : (client.cur_adapter ? 0 : -22);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return result;
}

}  // extern "C"
