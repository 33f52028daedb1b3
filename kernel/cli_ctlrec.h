// The control record of filter requests: its header and the dispatcher's
// results. The dispatcher (cli_ctl.h) reads it; the handshake writes its
// answers into it.
#ifndef ZORV_KERNEL_CLI_CTLREC_H
#define ZORV_KERNEL_CLI_CTLREC_H

#include "kcore.h"

// Control record header (all integers little-endian).
enum : uint32_t {
    CTL_MAGIC = 0x0209,
    CTL_OFF_MAGIC = 0,
    CTL_OFF_STATE = 2,
    CTL_OFF_STATUS = 3,
    CTL_OFF_PORTS = 4,
    CTL_OFF_RESULT = 12,
    CTL_OFF_WORD16 = 16,
    CTL_OFF_DATALEN = 20,
    CTL_HEADER = 24,
};

// Results of the dispatcher.
enum : int32_t {
    CTL_BAD_MAGIC = -1,
    CTL_BAD_REQUEST = -2,
    CTL_NO_ROOM = -3,
    CTL_OUT_OF_RANGE = -4,
    CTL_UNHANDLED = -5,
    CTL_BAD_LENGTH = -22,
};

#endif  // ZORV_KERNEL_CLI_CTLREC_H
