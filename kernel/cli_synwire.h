// Wire layouts of the tunnel handshake, by name: the protocol magic every
// handshake and control message starts with, where each field of each message
// lies, and the layouts of the results the handshake hands back to the
// service and of the material it takes from it. Integers are little-endian
// unless a name says otherwise; options travel as TLV elements (uint8 type,
// uint8 flags, uint16 length, value).
#ifndef ZORV_KERNEL_CLI_SYNWIRE_H
#define ZORV_KERNEL_CLI_SYNWIRE_H

#include "kcore.h"

enum : uint32_t {
    SYN_MAGIC = 0xb0ca0010u,
    SYN_MAGIC_EARLIER = 0xb0ca0002u,  // an earlier protocol's, known to the auxiliary information
};

// The header every handshake message starts with.
enum : uint32_t {
    SYNW_MAGIC = 0,  // uint32
    SYNW_MAGIC_LEN = 4,
    SYNW_KIND = 4,  // uint8, low nibble: SYN_KIND_*
    SYNW_KIND_MASK = 0x0F,
    SYNW_MODE = 5,     // uint8, crypto mode
    SYNW_TLV_LEN = 6,  // uint16, length of the TLV area
    SYNW_COUNTER = 8,  // uint8, exchange counter (the SYN OK: left as placed)
    SYNW_HEAD = 8,
    SYNW_TRAILER = 4,  // the check word behind the TLV area
    SYNW_NONCE_LEN = 16,
};

// SYN request (kind 1).
enum : uint32_t {
    SYNRQ_NONCE = 12,       // 16 bytes, crypto mode 0x11 only
    SYNRQ_TLV_MODE10 = 16,  // TLV area, crypto mode 0x10
    SYNRQ_TLV_MODE11 = 32,  // TLV area, crypto mode 0x11
};

// SYN RR (kind 2), the gateway's reply, arriving in fragments that each
// repeat the first SYNRR_FRAGMENT_HEAD bytes of the header.
enum : uint32_t {
    SYNRR_FRAGMENT_OFFSET = 10,  // uint16
    SYNRR_FRAGMENT_HEAD = 12,
    SYNRR_NONCE = 12,  // 16 bytes, the gateway's nonce
    SYNRR_FLAGS = 28,  // uint32, GW_FLAG_*
    SYNRR_TLV = 32,
    SYNRR_EXTRA = SYNRR_TLV + SYNW_TRAILER,  // the whole message less its TLV area
};

// What the SYN RR step hands back to the service, at the start of the message.
enum : uint32_t {
    SYNRR_OUT_FLAGS = 0,    // uint32 gateway flags, when credentials are missing
    SYNRR_OUT_KEY_LEN = 4,  // uint32 length of TLV 0x41
    SYNRR_OUT_SIG_LEN = 8,  // uint32 length of TLV 0x42
    SYNRR_OUT_A_LEN = 20,   // uint32 length of TLV 0x1a
    SYNRR_OUT_B = 24,       // up to SYNRR_OUT_B_LEN bytes of TLV 0x1b
    SYNRR_OUT_B_LEN = 4,
    SYNRR_OUT_VALUES = 28,  // TLV 0x42, 0x41 and 0x1a values, in that order
};

// Notice (kind 3).
enum : uint32_t {
    SYNNT_CODE = 8,  // uint32
    SYNNT_TLV = 16,
    SYNNT_EXTRA = SYNNT_TLV + SYNW_TRAILER,
};

// The TLV elements' types, by message. A type keeps its meaning wherever it
// appears; 0x46 is the SYN request's auxiliary value B and, in a SYN OKF,
// the out-of-band block.
enum : uint8_t {
    // SYN request
    SYNT_CERT = 0x40,           // the client certificate
    SYNT_CLIENT_PUBKEY = 0x41,  // the client's public key; the SYN RR: the gateway's
    SYNT_SIGNATURE = 0x42,
    SYNT_REQ_AUX_A = 0x47,  // auxiliary information, 32 bytes
    SYNT_REQ_AUX_B = 0x46,  // auxiliary information, 4 bytes
    SYNT_AUTH_MODE = 0x19,  // the last element of the SYN request and the SYN OK
    // SYN RR
    SYNT_SESSION_REASON = 0x1c,
    SYNT_REPLY_A = 0x1a,
    SYNT_REPLY_B = 0x1b,
    // notice
    SYNT_NOTICE_TEXT_24 = 0x48,  // the text of notice code 24
    SYNT_NOTICE_TEXT_19 = 0x4a,  // the text of notice code 19
    // SYN OK
    SYNT_NONCE_MAC = 0x43,    // 16 bytes of the HMAC over both nonces
    SYNT_AUX_STRING3 = 0x07,  // the auxiliary information's third string
    SYNT_VERSION = 0x06,      // the client's version text
    SYNT_BUILD_TIME = 0x10,   // uint32, Unix seconds
    SYNT_LOGIN = 0x03,
    SYNT_SECRET = 0x04,
    SYNT_PROTOCOL = 0x05,       // uint8, 2
    SYNT_ADAPTER_MAC = 0x08,    // 6 bytes
    SYNT_ADAPTER_IP = 0x09,     // uint32, host order as stored
    SYNT_CONFIG_TEXT_A = 0x0d,  // up to 128 characters of the configuration
    SYNT_CONFIG_TEXT_B = 0x4e,  // up to 128 characters of the configuration
    SYNT_CONFIG_VALUE = 0x0e,   // 16 bytes of the configuration
    SYNT_AUX_STRING4 = 0x0a,    // the auxiliary information's fourth string, 32 bytes
    SYNT_TUNNEL_GROUP = 0x49,   // up to 21 characters
    // SYN OKF (0x18 and 0x1c also in the SYN OK and SYN RR)
    SYNT_TICKET = 0x18,        // 16 bytes
    SYNT_CONFIG_BLOCK = 0x14,  // the dynamic configuration block
    SYNT_SERVER_TEXT = 0x4d,
    SYNT_GW11 = 0x11,
    SYNT_GW12 = 0x12,
    SYNT_ACCESS_INFO = 0x33,
    SYNT_GW34 = 0x34,
    SYNT_ACCESS_LEVEL = 0x35,
    SYNT_GW36 = 0x36,
    SYNT_OOB = 0x46,
};

// Notice codes (the uint32 at SYNNT_CODE) the client acts on; others only
// give their result.
enum : uint32_t {
    SYNNT_ENDED = 1,           // the gateway ended the attempt
    SYNNT_REFUSED_LOGIN = 19,  // credentials refused: forgotten, with a text
    SYNNT_WITH_TEXT = 24,      // a text for the user
    SYNNT_TICKET_REFUSED = 34,
    SYNNT_CREDENTIALS = 37,  // credentials required
    SYNNT_CODE_LAST = 40,    // the highest code with a result of its own
};

// SYN OK (kind 4).
enum : uint32_t {
    SYNOK_CLIENT_NONCE = 9,  // 16 bytes
    SYNOK_GW_NONCE = 25,     // 16 bytes
    SYNOK_MGM = 41,          // uint32, 1 when the data packets use MGM
    SYNOK_TLV = 45,
    SYNOK_EXTRA = SYNOK_TLV + SYNW_TRAILER,
};

// SYN OKF (kind 5): two layouts, chosen by its own mode byte.
enum : uint32_t {
    SYNOKF_SESSION_ID = 40,       // mode above 0x10: uint32
    SYNOKF_TLV_SHORT = 48,        // mode above 0x10
    SYNOKF_BASE_KEY = 40,         // mode 0x10 or less: 32 bytes, wrapped
    SYNOKF_WRAP_CHECK = 72,       // mode 0x10 or less: uint32
    SYNOKF_SESSION_ID_LONG = 76,  // mode 0x10 or less: uint32
    SYNOKF_TLV_LONG = 84,         // mode 0x10 or less
};

// What the SYN OKF step hands back to the service (SYN_RESULT_KEYS_LEN).
enum : uint32_t {
    SYNOKF_OUT_CLIENT_KEY = 0,  // 32 bytes
    SYNOKF_OUT_GW_KEY = 32,     // 32 bytes
    SYNOKF_OUT_ADDRESS = 64,    // uint32, the tunnel address
};

// The service's material of the SYN request (control codes 6 and 7): five
// uint32 lengths read in this order, then from SYN_MATERIAL_HEAD the bytes.
enum : uint32_t {
    SYNMAT_CERT_LEN = 0,
    SYNMAT_PUB_LEN = 4,
    SYNMAT_SIG_LEN = 8,
    SYNMAT_PRIV_LEN = 12,
    SYNMAT_AUX_LEN = 16,
};

// The service's connection keys (control code 10).
enum : uint32_t {
    SYNCK_LOCAL_ADDR = 4,   // uint32
    SYNCK_LOCAL_PORT = 12,  // uint16, big-endian as on the wire
    SYNCK_CTL_SEND = 16,    // 32 bytes
    SYNCK_CTL_RECV = 48,    // 32 bytes
    SYNCK_KEYS = 64,        // both keys, overwritten once read
};

// The auxiliary information (control code 25).
enum : uint32_t {
    AUXW_KIND = 0,          // uint32: the kind word
    AUXW_KIND_MASK = 0x7F,  // its value, AUXW_KIND_TUNNEL with either magic of the tunnel
    AUXW_KIND_TUNNEL = 2,
    AUXW_FLAGS = 4,    // uint8
    AUXW_STRINGS = 8,  // four strings of AUXW_STRING bytes
    AUXW_STRING = 32,
    AUXW_STRING3 = 72,   // the third string, sent in the SYN OK
    AUXW_STRING4 = 104,  // the fourth string, sent whole in the SYN OK
    AUXW_REQ_A = 136,    // AUXW_REQ_A_LEN bytes for SYN request TLV 0x47
    AUXW_REQ_B = 168,    // AUXW_REQ_B_LEN bytes for SYN request TLV 0x46
    AUXW_REQ_A_LEN = 32,
    AUXW_REQ_B_LEN = 4,
};

#endif  // ZORV_KERNEL_CLI_SYNWIRE_H
