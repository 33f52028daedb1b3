// The control record of filter requests: its header and the dispatcher's
// results. The dispatcher (cli_ctl.h) reads it; the handshake writes its
// answers into it.
#ifndef ZORV_KERNEL_CLI_CTLREC_H
#define ZORV_KERNEL_CLI_CTLREC_H

#include "kcore.h"

// The control buffer the glue hands in: word0 (filter requests: the whole
// buffer's length in, the result out), then word1 or the control record.
enum : uint32_t {
    CTLB_WORD0 = 0,
    CTLB_WORD1 = 4,
    CTLB_RECORD = 4,
    CTLB_TWO_WORDS = 8,
};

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

// The data of the requests and answers the dispatcher reads and writes
// itself, by code; offsets from the start of the record's data.
enum : uint32_t {
    // code 0: information block
    CTLD_INFO_KEYCHANGE_ERROR = 4,   // uint32; bytes 0 and 8 are 0
    CTLD_INFO_CONNECT_TIME = 12,     // uint32
    CTLD_INFO_DISCONNECT_TIME = 16,  // uint32
    CTLD_INFO_ADAPTERS = 20,         // uint32
    CTLD_INFO_BUILD = 24,            // char[32]
    CTLD_INFO_VERSION = 56,          // char[32]
    CTLD_INFO_LEN = 88,
    // code 2: address statistics, request {sub-command, index}, answer the
    // entry's block
    CTLD_STAT_SUB = 0,        // uint32
    CTLD_STAT_INDEX = 4,      // uint32
    CTLD_STAT_REQUEST = 8,
    CTLD_STAT_ADDRESS = 0,    // uint32 (sub-command 4: the entries in use)
    CTLD_STAT_KIND = 4,       // uint8, then three zero bytes
    CTLD_STAT_COUNTERS = 8,   // uint64 each
    CTLD_STAT_LEN = 72,
    // code 11: disconnect {unused, forget}
    CTLD_DISC_FORGET = 4,     // uint32
    CTLD_DISC_REQUEST = 8,
    // code 13: pending update answer {C, B, A, 0, length, bytes}
    CTLD_UPD_HEAD = 12,
    // code 14: records {address, prefix length, third word}
    CTLD_DYN_RECORD = 12,
    // code 15: connection parameters
    CTLD_PAR_OPEN_MODE = 0,    // uint32
    CTLD_PAR_TLV11 = 4,        // uint32
    CTLD_PAR_TLV12 = 8,        // uint32
    CTLD_PAR_TUNNEL_ADDR = 12,  // uint32
    CTLD_PAR_MAC = 16,         // 6 bytes
    CTLD_PAR_ACCESS_INFO = 22,  // 20 bytes
    CTLD_PAR_TLV34 = 42,       // uint32
    CTLD_PAR_ACCESS_LEVEL = 46,  // uint8
    CTLD_PAR_GROUP = 47,       // 21 bytes
    CTLD_PAR_CONFIG_A = 68,    // 128 bytes of the configuration
    CTLD_PAR_CONFIG_B = 196,   // 128 bytes of the configuration
    CTLD_PAR_CONFIG_PART = 128,
    CTLD_PAR_LEN = 324,
    // code 18: TCP proxy {flags, type, address, port}
    CTLD_TCPP_FLAGS = 0,   // uint32
    CTLD_TCPP_TYPE = 4,    // uint32
    CTLD_TCPP_ADDR = 8,    // uint32
    CTLD_TCPP_PORT = 12,   // uint16
    CTLD_TCPP_REQUEST = 14,
    // code 19: UDP proxy {own address, relay address, own port, relay port}
    CTLD_UDPP_MY_ADDR = 0,     // uint32
    CTLD_UDPP_PROXY_ADDR = 4,  // uint32
    CTLD_UDPP_MY_PORT = 8,     // uint16
    CTLD_UDPP_PROXY_PORT = 10,  // uint16
    CTLD_UDPP_REQUEST = 12,
    // code 20: drop the TCP proxy {address, port}
    CTLD_DROP_ADDR = 0,   // uint32
    CTLD_DROP_PORT = 4,   // uint16
    CTLD_DROP_REQUEST = 6,
    // code 22: firewall counters {sessions, memory, rate, tunnel}
    CTLD_FWC_LEN = 16,
    // code 23: firewall parameters, seven uint32 words
    CTLD_FWP_WORDS = 7,
    CTLD_FWP_TOS = 5,  // the word of the type of service
    CTLD_FWP_TTL = 6,  // the word of the time to live
    // code 26: reseed {seed, check}
    CTLD_RESEED_SEED = 72,
    CTLD_RESEED_REQUEST = 76,
    // code 27: mode flags {mode, gateway flags}
    CTLD_MODE_LEN = 8,
    // code 33: {access level, any access information}
    CTLD_ACC_ANY = 1,  // uint32
    CTLD_ACC_LEN = 5,
    // code 10: the gateway's filter mode bytes
    CTLD_KEYS_REPLY = 2,
    // code 47
    CTLD_REASON_LEN = 4,
    // code 40: the socket {address, port}
    CTLD_SOCK_ADDR = 0,  // uint32
    CTLD_SOCK_PORT = 4,  // uint16
    CTLD_SOCK_REQUEST = 8,
};

// Header bytes 4 to 11 after the handshake's requests: two uint32.
enum : uint32_t {
    CTL_OFF_PORTS_SECOND = CTL_OFF_PORTS + 4,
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
