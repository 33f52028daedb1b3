// Tunnel handshake: the messages the core builds and checks while the
// service drives a connection to the gateway one control request at a time.
//
// Every handshake message starts with the protocol magic and carries its
// integers little-endian; options travel as TLV elements (uint8 type, uint8
// flags, uint16 length, value).
#ifndef ZORV_KERNEL_CLI_SYN_H
#define ZORV_KERNEL_CLI_SYN_H

#include "cli_synwire.h"
#include "kcore.h"

struct IPPacket;

enum : uint32_t {
    SYN_MATERIAL_HEAD = 28,      // lengths of the SYN request material
    SYN_PRIVATE_KEY_LEN = 32,
    SYN_PUBLIC_KEY_LEN = 64,
    SYN_AUX_INFO_LEN = 172,
    SYN_CONNECT_KEYS_MIN = 84,
    SYN_RESULT_KEYS_LEN = 68,    // the SYN OKF's answer: two session keys, the tunnel address
    SYN_MAX_FRAGMENT_OFFSETS = 16,
    SYN_AUTH_CERTIFICATE = 0x83,
    SYN_NOTICE_HEAD = 16,
    SYN_PROBE_MIN = 28,
};

// Message kinds (low nibble of byte 4).
enum : uint8_t {
    SYN_KIND_REQUEST = 1,
    SYN_KIND_REPLY = 2,
    SYN_KIND_NOTICE = 3,
    SYN_KIND_OK = 4,
    SYN_KIND_CONFIRM = 5,
    SYN_KIND_PROBE_A = 7,
    SYN_KIND_PROBE_B = 8,
};

// Gateway flags of the SYN RR.
enum : uint32_t {
    GW_FLAG_MGM = 0x001,
    GW_FLAG_VARIANT_B = 0x002,
    GW_FLAG_CREDENTIALS = 0x100,
    GW_FLAG_ONE_TIME_CODE = 0x200,
    GW_FLAG_DOMAIN = 0x400,
    GW_FLAG_TICKET = 0x800,
    // Bits 0 and 1 together choose the protocol variant.
    GW_FLAG_VARIANTS = GW_FLAG_MGM | GW_FLAG_VARIANT_B,
    GW_VARIANTS_NONE = 0,
};

// Results of the handshake operations.
enum : int32_t {
    SYN_WRONG_STATE = -1,
    SYN_NO_MEMORY_TEXT = -4,
    SYN_NOT_STATE_6 = -5,
    SYN_BAD_MAC = -8,
    SYN_BAD_FRAGMENT = -9,
    SYN_EMPTY_STRING = -12,
    SYN_BAD_KIND_WORD = -13,
    SYN_NOT_HANDSHAKE = -14,  // magic, variant or must-understand element refused
    SYN_NO_CREDENTIALS = -15,
    SYN_NO_DOMAIN_CREDENTIALS = -16,
    SYN_BAD_CHECKSUM = 4,
    SYN_BAD_VERSION = 6,
    SYN_BAD_CONFIG_BLOCK = 7,
    SYN_NO_NONCE = 36,
    SYN_NO_NONCE_REPLY = 50,
    SYN_BAD_REPLY = 53,
    // A notice's result: its code plus SYN_NOTICE_BASE, up to the last code
    // with a result of its own; the others give SYN_NOTICE_OTHER.
    SYN_NOTICE_BASE = 43,
    SYN_NOTICE_ENDED = SYN_NOTICE_BASE + SYNNT_ENDED,                    // 44
    SYN_NOTICE_LOGIN_REFUSED = SYN_NOTICE_BASE + SYNNT_REFUSED_LOGIN,    // 62
    SYN_NOTICE_TEXT = SYN_NOTICE_BASE + SYNNT_WITH_TEXT,                 // 67
    SYN_NOTICE_TICKET_REFUSED = SYN_NOTICE_BASE + SYNNT_TICKET_REFUSED,  // 77
    SYN_NOTICE_CREDENTIALS = SYN_NOTICE_BASE + SYNNT_CREDENTIALS,        // 80
    SYN_NOTICE_OTHER = 16,
};

extern "C" {

// The SYN RR reassembly: a pool block whose first word points to the list
// of reassembly buffers, or null.
extern void* SYNRR_PACK_BUNDLE;
// The processor's answer on the fast MGM path, read once at filter start.
extern int32_t cli_fast_mgm;
// Identifier handed with the identity block of the auxiliary information.
extern const char cliqetaidstr[8];

// Codes 6 and 7: builds the SYN request from the n bytes of material in the
// record's data (capacity bytes) and writes it back over the data. 0, or -9
// (material refused), -14, 36, -3 (the message does not fit the capacity).
int32_t ClientMakeSynRq(uint8_t* record, uint32_t n, uint32_t capacity, int32_t caught);

// Treats one handshake datagram of the gateway (its UDP payload) in place;
// with check_only set, only tells whether it starts with the configured
// protocol magic (0 = it does, -14 not). Results are written at the start of
// the message, their length to out_length.
int32_t ClientTreatSynPacket(uint8_t* message, uint32_t length, uint32_t* out_length,
                             int32_t check_only);
// The same for a message in a buffer of capacity bytes: results that do not
// fit it answer -3.
int32_t ClientTreatSynPacketIn(uint8_t* message, uint32_t length, uint32_t capacity,
                               uint32_t* out_length);

// Code 31: the gateway's public key (64 bytes) and the key agreement. 0, -9
// (short), -1 (no curve, or the point refused: the private key is then
// overwritten).
int32_t CreatePKIMasterKey(const uint8_t* data, uint32_t length);

// Code 9: builds the SYN OK in data (capacity bytes): its length, or -14,
// -15, -16, -3.
int32_t ClientMakeSynOk(uint8_t* data, uint32_t capacity);

// Code 10: installs the connection keys. 1, or -9, -5, -8, -14.
int32_t ClientSetConnectKeys(uint8_t* data, uint32_t length);

// Code 25: stores the 172 bytes of auxiliary information. 0, -13 or -12.
int32_t ClientStoreAuxInfo(const uint8_t* data);

// The outbound path: 1 when an IPv4/UDP datagram to port 87 carries the
// stored SYN request or SYN OK (its source port is then the service's).
int32_t ClientIsSendInitVPNPack(const IPPacket* packet);
// 1 when a datagram from port 87 to the service's port is a handshake answer
// the current state expects, 0 when not, -14 without the handshake's magic.
int32_t ClientIsRecvInitVPNPack(const IPPacket* packet);

// The filter core stops: the reassembly list goes with the pool.
void ClientForgetSynBundle(void);
// Returns the reassembly list to the pool. Filter lock 0 held.
void ClientFreeSynBundle(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_SYN_H
