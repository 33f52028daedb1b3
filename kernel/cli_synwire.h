// Wire layouts of the tunnel handshake: the protocol magic every handshake
// and control message starts with, and where each field of each message
// lies. All integers are little-endian unless a name says otherwise.
#ifndef ZORV_KERNEL_CLI_SYNWIRE_H
#define ZORV_KERNEL_CLI_SYNWIRE_H

#include "kcore.h"

enum : uint32_t {
    SYN_MAGIC = 0xb0ca0010u,
};

#endif  // ZORV_KERNEL_CLI_SYNWIRE_H
