// Traffic counters of the address table.
#ifndef ZORV_KERNEL_CLI_STAT_H
#define ZORV_KERNEL_CLI_STAT_H

#include "kcore.h"

struct IPPacket;

extern "C" {

// Counters of the address entry the packet record names (and of entry 1,
// which totals the tunnel's traffic); the side is that of the packet's port.
// Filter lock 0 held.
void StatIncRecvPacks(const IPPacket* packet);
void StatIncRecvErrPacks(const IPPacket* packet);
void StatIncOkRecvSend(const IPPacket* packet);
// Entry 0: refused and open traffic.
void StatIncProhibitRecvSend(int32_t side);
void StatIncOpenOkRecvSend(uint32_t bytes, int32_t side);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_STAT_H
