// The control record of filter requests: its header and the dispatcher's
// results. The dispatcher (cli_ctl.h) reads it; the handshake writes its
// answers into it.
#ifndef ZORV_KERNEL_CLI_CTLREC_H
#define ZORV_KERNEL_CLI_CTLREC_H

#include "kcore.h"

// The codes of the control entry: filter requests (a control record, answered
// by the dispatcher) up to FILTER_IOCTL_LAST, frame requests (answered by the
// entry itself) from 0x31.
enum ControlRequestCode : uint32_t {
    FILTER_REQ_INFORMATION = 0,
    FILTER_REQ_STORED_CONFIG = 1,
    FILTER_REQ_ADDRESS_STATS = 2,
    FILTER_REQ_CONFIGURE = 3,
    // 4 and 12 are not handled
    FILTER_REQ_SYN_DATAGRAM = 5,
    FILTER_REQ_SYN_REQUEST = 6,
    FILTER_REQ_SYN_REQUEST_CAUGHT = 7,  // and the answer passes untouched for a while
    FILTER_REQ_SYN_CHECK = 8,           // only tests a datagram for the magic
    FILTER_REQ_SYN_OK = 9,
    FILTER_REQ_CONNECT_KEYS = 10,
    FILTER_REQ_DISCONNECT = 11,
    FILTER_REQ_UPDATE_ANSWER = 13,
    FILTER_REQ_DYNAMIC_ADDRESSES = 14,
    FILTER_REQ_CONNECTION_PARAMS = 15,
    FILTER_REQ_READ_LOCAL_FILTER = 16,
    FILTER_REQ_WRITE_LOCAL_FILTER = 17,
    FILTER_REQ_TCP_PROXY = 18,
    FILTER_REQ_UDP_PROXY = 19,
    FILTER_REQ_DROP_TCP_PROXY = 20,
    FILTER_REQ_RESET = 21,
    FILTER_REQ_FIREWALL_COUNTERS = 22,
    FILTER_REQ_FIREWALL_PARAMS = 23,
    FILTER_REQ_NOTHING = 24,
    FILTER_REQ_AUX_INFO = 25,
    FILTER_REQ_RESEED = 26,
    FILTER_REQ_MODE_FLAGS = 27,
    FILTER_REQ_UNFILLED_BLOCK = 28,        // reads a block of the record nothing fills
    FILTER_REQ_UNFILLED_SHORT_BLOCK = 29,  // and the shorter one
    FILTER_REQ_BLOCK_NET = 30,
    FILTER_REQ_MASTER_KEY = 31,
    FILTER_REQ_NEXT_SYN_COUNTER = 32,
    FILTER_REQ_ACCESS_LEVEL = 33,
    FILTER_REQ_CRYPTO_MODE = 34,
    FILTER_REQ_TUNNEL_GROUP = 35,
    FILTER_REQ_GATEWAY_VALUE = 36,  // reads the gateway's value of the connection keys
    FILTER_REQ_MAGMA = 37,
    FILTER_REQ_ALLOWED_HOSTS = 38,
    FILTER_REQ_AUTH_MODE = 39,
    FILTER_REQ_SET_SOCKET = 40,
    FILTER_REQ_OUT_OF_BAND = 41,
    FILTER_REQ_SERVER_TEXT = 42,
    FILTER_REQ_LOCAL_FILTER_SWITCH = 43,
    FILTER_REQ_ALLOWED_ADDRESSES = 44,
    FILTER_REQ_UNREAD_WORD = 45,  // stores a word of the record nothing reads
    FILTER_REQ_UPDATE_SERVERS = 46,
    FILTER_REQ_SESSION_REASON = 47,
    FILTER_IOCTL_LAST = 0x2F,
    FRAME_IOCTL_POP_EVENT = 0x31,
    FRAME_IOCTL_CONFIRM_EVENTS = 0x32,
    FRAME_IOCTL_SET_PID = 0x33,
    FRAME_IOCTL_ADAPTER_TEXT_LEN = 0x3A,
    FRAME_IOCTL_ADAPTER_TEXT = 0x3B,
    FRAME_IOCTL_SET_VPN_ADAPTER = 0x3C,
    FRAME_IOCTL_PENDING_FRAMES = 0x3D,
    FRAME_IOCTL_CHECK_VPN_ADAPTER = 0x3E,
};

// Sub-commands of the address statistics (FILTER_REQ_ADDRESS_STATS); any
// other reads the entry at the index.
enum : uint32_t {
    CTLD_STAT_READ_CLEARED = 1,  // the entry's counters are zeroed, then read
    CTLD_STAT_CLEAR_ALL = 2,
    CTLD_STAT_CLEAR_BUT_FIRST = 3,
    CTLD_STAT_COUNT_USED = 4,
};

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
    CTL_OFF_SYN_MARK = 16,  // uint32: 0, or CTL_SYN_MARK_REQUEST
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
    CTLD_STAT_SUB = 0,    // uint32
    CTLD_STAT_INDEX = 4,  // uint32
    CTLD_STAT_REQUEST = 8,
    CTLD_STAT_ADDRESS = 0,   // uint32 (CTLD_STAT_COUNT_USED: the entries in use)
    CTLD_STAT_KIND = 4,      // uint8, then three zero bytes
    CTLD_STAT_COUNTERS = 8,  // uint64 each
    CTLD_STAT_LEN = 72,
    // code 11: disconnect {unused, forget}
    CTLD_DISC_FORGET = 4,  // uint32
    CTLD_DISC_REQUEST = 8,
    // code 13: pending update answer {C, B, A, 0, length, bytes}
    CTLD_UPD_HEAD = 12,
    // code 14: records {address, prefix length, third word}
    CTLD_DYN_RECORD = 12,
    // code 15: connection parameters
    CTLD_PAR_OPEN_MODE = 0,      // uint32
    CTLD_PAR_TLV11 = 4,          // uint32
    CTLD_PAR_TLV12 = 8,          // uint32
    CTLD_PAR_TUNNEL_ADDR = 12,   // uint32
    CTLD_PAR_MAC = 16,           // 6 bytes
    CTLD_PAR_ACCESS_INFO = 22,   // 20 bytes
    CTLD_PAR_TLV34 = 42,         // uint32
    CTLD_PAR_ACCESS_LEVEL = 46,  // uint8
    CTLD_PAR_GROUP = 47,         // 21 bytes
    CTLD_PAR_CONFIG_A = 68,      // 128 bytes of the configuration
    CTLD_PAR_CONFIG_B = 196,     // 128 bytes of the configuration
    CTLD_PAR_CONFIG_PART = 128,
    CTLD_PAR_LEN = 324,
    // code 18: TCP proxy {flags, type, address, port}
    CTLD_TCPP_FLAGS = 0,  // uint32
    CTLD_TCPP_TYPE = 4,   // uint32
    CTLD_TCPP_ADDR = 8,   // uint32
    CTLD_TCPP_PORT = 12,  // uint16
    CTLD_TCPP_REQUEST = 14,
    // code 19: UDP proxy {own address, relay address, own port, relay port}
    CTLD_UDPP_MY_ADDR = 0,      // uint32
    CTLD_UDPP_PROXY_ADDR = 4,   // uint32
    CTLD_UDPP_MY_PORT = 8,      // uint16
    CTLD_UDPP_PROXY_PORT = 10,  // uint16
    CTLD_UDPP_REQUEST = 12,
    // code 20: drop the TCP proxy {address, port}
    CTLD_DROP_ADDR = 0,  // uint32
    CTLD_DROP_PORT = 4,  // uint16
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
    // code 38: allowed host names, from CTLD_HOSTS_FIRST one after another:
    // uint16 length, the name's bytes
    CTLD_HOSTS_FIRST = 2,
    CTLD_HOST_LENGTH = 2,
    // codes 30, 34, 37 and 45: one uint32 at data 0
    CTLD_WORD = 4,
    // code 40: the socket {address, port}
    CTLD_SOCK_ADDR = 0,  // uint32
    CTLD_SOCK_PORT = 4,  // uint16
    CTLD_SOCK_REQUEST = 8,
};

// Header bytes 4 to 11 after the handshake's requests: two uint32; the
// header's mark once a SYN request is built (CTL_OFF_SYN_MARK).
enum : uint32_t {
    CTL_OFF_PORTS_SECOND = CTL_OFF_PORTS + 4,
    CTL_SYN_MARK_REQUEST = 12,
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

// Values of the header's result field besides an operation's own.
enum : int32_t {
    CTL_RESULT_NO_ADAPTER = -3,       // code 3: no filter adapter yet
    CTL_RESULT_NO_POOL = -4,          // code 3: no packet buffer pool
    CTL_RESULT_NOTHING_PENDING = 14,  // code 13: no update answer waits
};

#endif  // ZORV_KERNEL_CLI_CTLREC_H
