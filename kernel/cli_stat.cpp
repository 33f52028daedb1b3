// Traffic counters of the address table.
#include "cli_stat.h"

#include "cli_client.h"
#include "cli_filt.h"
#include "cli_ip.h"

namespace {

// Fixed places in client.stats. Other valid indexes belong to the address entry that a packet's
// addr_index names.
enum : int32_t {
    ENTRY_OPEN = 0,    // open and refused traffic
    ENTRY_TUNNEL = 1,  // totals of the tunnel's traffic
};

bool NetworkSide(const IPPacket* packet) {
    return packet->port && packet->port->side == PORT_SIDE_NETWORK;
}

// An index outside the table is dropped without a count. The counter index is not checked, so
// callers must pass a STAT_ constant.
void AddPacket(int32_t index, uint32_t counter) {
    if (index >= 0 && index < static_cast<int32_t>(ADDR_TABLE_ENTRIES)) {
        ++client.stats[index].counters[counter];
    }
}

// One to the counter of entry i, and of entry 1 unless i is 1.
void CountPacket(const IPPacket* packet, uint32_t host_counter, uint32_t network_counter) {
    if (!packet) {
        return;
    }
    // A packet without a port counts as host traffic, because NetworkSide is false for it.
    const uint32_t counter = NetworkSide(packet) ? network_counter : host_counter;
    const int32_t i = packet->addr_index;
    if (i >= 0 && i < static_cast<int32_t>(ADDR_TABLE_ENTRIES)) {
        AddPacket(i, counter);
        // Index 5 raises entries 5 and 1, index 1 raises entry 1 once, and index -1 raises entry 1
        // through the branch below.
        if (i != ENTRY_TUNNEL) {
            AddPacket(ENTRY_TUNNEL, counter);
        }
    } else {
        AddPacket(ENTRY_TUNNEL, counter);
    }
}

void AddBytes(AddressEntry* e, const IPPacket* packet) {
    e->counters[STAT_BYTESIN0] += packet->counted[IP_COUNT_BYTESIN0];
    e->counters[STAT_BYTESOUT0] += packet->counted[IP_COUNT_BYTESOUT0];
    e->counters[STAT_BYTESIN1] += packet->counted[IP_COUNT_BYTESIN1];
    e->counters[STAT_BYTESOUT1] += packet->counted[IP_COUNT_BYTESOUT1];
}

}  // namespace

extern "C" {

void StatIncRecvPacks(const IPPacket* packet) {
    CountPacket(packet, STAT_RECVPACKS0, STAT_RECVPACKS1);
}

void StatIncRecvErrPacks(const IPPacket* packet) {
    CountPacket(packet, STAT_ERRPACKS0, STAT_ERRPACKS1);
}

void StatIncOkRecvSend(const IPPacket* packet) {
    if (!packet) {
        return;
    }
    const int32_t i = packet->addr_index;
    if (i >= 0 && i < static_cast<int32_t>(ADDR_TABLE_ENTRIES)) {
        AddBytes(&client.stats[i], packet);
    }
    // Reached for out-of-range indexes too, so the totals still grow; index 1 was already added
    // above.
    if (i != ENTRY_TUNNEL) {
        AddBytes(&client.stats[ENTRY_TUNNEL], packet);
    }
}

void StatIncProhibitRecvSend(int32_t side) {
    AddPacket(ENTRY_OPEN, side == PORT_SIDE_NETWORK ? STAT_ERRPACKS1 : STAT_ERRPACKS0);
}

// Open traffic goes straight through, so bytes in on one side are bytes out on the other: 100
// bytes from the network add 100 to BYTESIN1 and to BYTESOUT0.
void StatIncOpenOkRecvSend(uint32_t bytes, int32_t side) {
    uint64_t* c = client.stats[ENTRY_OPEN].counters;
    if (side == PORT_SIDE_NETWORK) {
        c[STAT_BYTESIN1] += bytes;
        c[STAT_BYTESOUT0] += bytes;
        ++c[STAT_RECVPACKS1];
    } else {
        c[STAT_BYTESIN0] += bytes;
        c[STAT_BYTESOUT1] += bytes;
        ++c[STAT_RECVPACKS0];
    }
}

}  // extern "C"
