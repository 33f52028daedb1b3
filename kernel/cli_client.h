// The tunnel client record: everything the core knows about the one tunnel
// it serves. Fields are added by the parts of the core that use them; the
// record is only ever reached through its fields.
#ifndef ZORV_KERNEL_CLI_CLIENT_H
#define ZORV_KERNEL_CLI_CLIENT_H

#include "kcore.h"

struct FilterAdapter;

struct ClientRecord {
    FilterAdapter* cur_adapter;  // adapter that carries the tunnel, or null
    uint8_t* frame_block;        // 606-byte work block of the frame path
};

extern "C" {

extern ClientRecord client;

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_CLIENT_H
