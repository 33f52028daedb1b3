// The tunnel client record and its life cycle.
#include "cli_client.h"

#include "Device.h"
#include "gost/zorvrand.h"

namespace {

// The first free entry, or ADDR_TABLE_ENTRIES when the table is full.
uint32_t FirstFreeEntry() {
    uint32_t i = 0;
    while (i < ADDR_TABLE_ENTRIES && client.stats[i].address != 0) {
        ++i;
    }
    return i;
}

}  // namespace

extern "C" {

ClientRecord client;

int32_t FindClient(uint32_t address, int32_t mode, int32_t create) {
    (void)mode;
    (void)create;
    if (address == 0) {
        return -1;
    }
    for (uint32_t i = 0; i < ADDR_TABLE_ENTRIES && client.stats[i].address != 0; ++i) {
        if (client.stats[i].address == address) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t AddNewClient(uint32_t address, int32_t kind) {
    if (address == 0) {
        return -1;
    }
    const uint32_t i = FirstFreeEntry();
    if (i >= ADDR_TABLE_ENTRIES) {
        return -1;
    }
    AddressEntry* e = &client.stats[i];
    kmemset(e, 0, sizeof(*e));
    e->address = address;
    e->kind = static_cast<uint8_t>(kind);
    e->expiry = kind >= ADDR_KIND_BROADCAST && kind <= ADDR_KIND_ADMITTED
                    ? ADDR_EXPIRY_PERMANENT
                    : static_cast<uint32_t>(curtick) + ADDR_LEARNED_TICKS;
    return static_cast<int32_t>(i);
}

int32_t ClientDisconnect(int32_t notify) {
    (void)notify;
    client.state = CLIENT_STATE_IDLE;
    return 0;
}

void CheckAdapterForGuardServers(FilterAdapter* adapter) {
    (void)adapter;
}

void GuardInitRandom(const uint8_t* seed) {
    if (seed) {
        InitRandomEx(seed, 0);
    }
}

}  // extern "C"
