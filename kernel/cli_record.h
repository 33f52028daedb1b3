// The tunnel client record's layout and its one instance: everything the
// core knows about the one tunnel it serves, with the address table that
// classifies the addresses the packet path meets and carries their traffic
// counters. The record is only ever reached through its fields; every floor
// of the packet path reads it, the tunnel's own code (cli_client.h) keeps it.
#ifndef ZORV_KERNEL_CLI_RECORD_H
#define ZORV_KERNEL_CLI_RECORD_H

#include "kcore.h"

struct FilterAdapter;

// Tunnel states (`client.state`).
enum : uint8_t {
    CLIENT_STATE_IDLE = 0,
    CLIENT_STATE_SYN_BUILT = 1,
    CLIENT_STATE_CONFIGURED = 2,
    CLIENT_STATE_WAIT_SYNRR = 3,
    CLIENT_STATE_SYNRR_OK = 4,
    CLIENT_STATE_SYNOK_BUILT = 5,
    CLIENT_STATE_SYNOKF_OK = 6,
    CLIENT_STATE_CONNECTED = 7,
};

// Kinds of address entries.
enum : uint8_t {
    ADDR_KIND_FREE = 0,
    ADDR_KIND_BROADCAST = 1,
    ADDR_KIND_GATEWAY = 2,
    ADDR_KIND_SERVER = 3,    // configured server
    ADDR_KIND_ADMITTED = 4,  // admitted by the gateway's dynamic configuration
    ADDR_KIND_LEARNED = 5,   // learned from the tunnel; expires
};

// Counters of an address entry, in their order.
enum : uint32_t {
    STAT_RECVPACKS0 = 0,
    STAT_ERRPACKS0,
    STAT_BYTESIN0,
    STAT_BYTESOUT0,
    STAT_RECVPACKS1,
    STAT_ERRPACKS1,
    STAT_BYTESIN1,
    STAT_BYTESOUT1,
    STAT_COUNTERS,
};

enum : uint32_t {
    ADDR_TABLE_ENTRIES = 2048,
    ADDR_EXPIRY_PERMANENT = 0xFFFFFFFFu,
    ADDR_LEARNED_TICKS = 182,       // life of a kind-5 entry after its last use
    CLIENT_CAUGHT_SYN_TICKS = 182,  // code 7: how long the handshake passes untouched
    ADDR_BROADCAST = 0xFFFFFFFFu,
    CLIENT_CONFIG_SIZE = 692,
    CLIENT_MSG_BUF_SIZE = 16384,
    CLIENT_DYNCFG_SIZE = 1040,
    CLIENT_DYNCFG_HEAD = 16,
    CLIENT_AUX_DATA_SIZE = 1026,
    CLIENT_BLOCK28_SIZE = 268,
    CLIENT_BLOCK29_SIZE = 200,
    CLIENT_KEY_LEN = 32,  // every key of the record: 256 bits
};

// One entry of the address table, 96 bytes.
struct AddressEntry {
    uint32_t expiry;  // tick at which the entry lapses, or permanent
    // The terminal behind another adapter whose packet to this address went
    // into the tunnel last (host order; 0 none), its adapter and MAC.
    uint32_t terminal_ip;
    FilterAdapter* terminal_adapter;
    uint8_t terminal_mac[6];
    uint8_t reserved[2];
    uint32_t address;  // host order; 0 marks the first free entry
    uint8_t kind;
    uint8_t pad[3];
    uint64_t counters[STAT_COUNTERS];
};
static_assert(sizeof(AddressEntry) == 96, "address entries are 96 bytes");

struct ClientRecord {
    uint8_t state;
    uint8_t tunnel_flags;
    uint8_t send_key_gen;
    uint8_t recv_key_gen;
    uint8_t filter_mode_out;  // filter mode of the tunnel adapter's frames
    uint8_t filter_mode_in;   // filter mode of every other adapter's frames
    uint8_t keepalive_left;
    uint32_t gw_flags;
    uint8_t proto_flags;
    FilterAdapter* cur_adapter;  // adapter that carries the tunnel, or null
    uint32_t adapter_ip;         // host order
    uint8_t adapter_mac[6];
    int32_t session_end_tick;  // -1: none
    uint8_t* frame_block;      // 606-byte work block of the frame path
    uint16_t local_port;       // host order
    uint32_t session_id;
    uint32_t recv_key_epoch;
    uint32_t send_key_epoch;
    uint32_t send_counter;
    uint32_t wrap_check;
    uint32_t local_addr;
    uint32_t keepalive_due;
    uint8_t dns_marker;
    uint8_t identity_len;
    uint8_t identity[254];
    uint8_t aux_info[172];
    uint32_t heard_due;
    uint32_t connect_time;
    uint32_t disconnect_time;
    uint8_t config[CLIENT_CONFIG_SIZE];
    uint8_t gw_mac[6];
    uint8_t gw_nonce[16];
    uint8_t client_nonce[16];
    uint8_t master_key[CLIENT_KEY_LEN];
    uint8_t gw_public_key[64];
    // recv_packet_key through key_mask: the 296 key bytes every session end
    // overwrites.
    uint8_t recv_packet_key[CLIENT_KEY_LEN];
    uint8_t send_packet_key[CLIENT_KEY_LEN];
    uint8_t base_key[CLIENT_KEY_LEN];
    uint8_t ctl_send_key[CLIENT_KEY_LEN];
    uint8_t ctl_recv_key[CLIENT_KEY_LEN];
    uint8_t send_data_key[CLIENT_KEY_LEN];
    uint8_t data_key_set;
    uint8_t recv_data_key[CLIENT_KEY_LEN];
    uint8_t key_mask[64];
    AddressEntry stats[ADDR_TABLE_ENTRIES];
    uint8_t syn_buf[CLIENT_MSG_BUF_SIZE];
    uint32_t syn_len;
    uint8_t crypto_mode;
    uint8_t synrr_buf[CLIENT_MSG_BUF_SIZE];
    uint32_t synrr_len;
    uint8_t syn_counter;
    uint8_t synokf_buf[CLIENT_MSG_BUF_SIZE];
    uint32_t synokf_len;
    uint8_t caught_syn[CLIENT_MSG_BUF_SIZE];
    uint32_t caught_syn_len;
    uint32_t caught_syn_due;  // tick; the receive path catches the answer until then
    uint8_t dyncfg[CLIENT_DYNCFG_SIZE];
    uint32_t dyncfg_len;
    uint32_t gw_tlv11;
    uint32_t gw_tlv12;
    uint8_t gw_access_info[20];
    uint32_t gw_tlv34;
    uint8_t ticket[16];
    uint8_t ticket_set;
    uint8_t access_level;
    uint8_t tunnel_group[21];
    uint8_t gw_tlv36[2];
    uint8_t auth_mode;
    uint8_t aux_data[CLIENT_AUX_DATA_SIZE];
    uint32_t aux_data_len;
    uint8_t* oob_pending;  // pool block: OOB_PENDING_LENGTH, then the bytes
    char* server_text;     // pool block, NUL-terminated
    uint8_t creds_cleared;
    uint32_t keychange_error;
    uint32_t session_reason;
    uint8_t block28[CLIENT_BLOCK28_SIZE];  // returned by code 28, never filled
    uint8_t block29[CLIENT_BLOCK29_SIZE];  // returned by code 29, never filled
    uint32_t word45;                       // stored by code 45, never read
};

// Configuration record offsets.
enum : uint32_t {
    CFG_SERVER_LIST_BYTE = 2,
    CFG_SERVER_LIST_BITS = 0x30,  // of that byte, cleared by an auxiliary kind word
    CFG_MODE_TUNNEL = 4,
    CFG_MODE_OTHER = 5,
    CFG_GATEWAY = 8,
    CFG_SERVERS = 12,
    CFG_SERVER_COUNT = 28,
    CFG_SERVER_LEN = 4,        // uint32 each
    CFG_SESSION_PARAMS = 128,  // 4 x uint16
    CFG_MAGIC = 264,
    CFG_VARIANT_A = 288,
    CFG_VARIANT_B = 289,
    CFG_VARIANT_C = 290,
    CFG_LOGIN = 292,
    CFG_SECRET = 356,
    CFG_CREDENTIAL_SIZE = 64,
    // Two texts handed back with the connection parameters and sent in the
    // SYN OK, and a 16-byte value between them sent there too.
    CFG_PARAMS_A = 420,
    CFG_PARAMS_VALUE = 548,
    CFG_PARAMS_B = 564,
    CFG_PARAMS_TEXT = 128,  // the length of each text
    CFG_PARAMS_VALUE_LEN = 16,
    CFG_DEFAULT_MAGIC = 0xb0ca0001u,
};

// The gateway's dynamic configuration block (`client.dyncfg`, the SYN OKF's
// configuration element): its head, then from DYNCFG_LIST_START the list
// that cli_dyncfg.h walks.
enum : uint32_t {
    DYNCFG_MAC = 0,             // uint32, CMAC high half, computed with this word 0
    DYNCFG_VERSION = 4,         // uint16
    DYNCFG_SIZE = 6,            // uint16, the block's own length
    DYNCFG_TUNNEL_ADDRESS = 8,  // the host's address in the tunnel
    DYNCFG_MODE_FLAGS = 12,     // uint8, DYNCFG_OPEN_MODE
    DYNCFG_FILTER_MODE = 13,    // 2 bytes, the gateway's filter modes:
    DYNCFG_FILTER_MODE_TUNNEL = DYNCFG_FILTER_MODE,  // of the tunnel adapter's frames
    DYNCFG_FILTER_MODE_OTHER = 14,                   // of every other adapter's frames
    DYNCFG_LIST_START = CLIENT_DYNCFG_HEAD,
};
enum : uint8_t {
    DYNCFG_OPEN_MODE = 0x01,
};

// The pending out-of-band block (`client.oob_pending`).
enum : uint32_t {
    OOB_PENDING_LENGTH = 0,  // uint16, the bytes' length
    OOB_PENDING_BYTES = 2,
};

// `client.proto_flags`.
enum : uint8_t {
    PROTO_OTHER_TUNNEL_ADDR = 0x01,
    PROTO_VARIANT_A = 0x02,
    PROTO_VARIANT_B = 0x04,
    PROTO_VARIANT_C = 0x08,
    PROTO_VARIANT_CHOSEN = 0x10,
    PROTO_MGM = 0x20,
    PROTO_MODE_ONE = 0x40,  // the mode flags answer mode 1 with it, else 2
    // What a live reconfiguration keeps: chosen by the handshake.
    PROTO_SESSION_BITS = PROTO_OTHER_TUNNEL_ADDR | PROTO_VARIANT_CHOSEN | PROTO_MGM,
};

extern "C" {
extern ClientRecord client;
}  // extern "C"

// The gateway's address from the configuration record and the host's tunnel
// address from the dynamic configuration block, in host order.
inline uint32_t ClientGateway() {
    return LoadLE32(client.config + CFG_GATEWAY);
}
inline uint32_t ClientTunnelAddress() {
    return LoadLE32(client.dyncfg + DYNCFG_TUNNEL_ADDRESS);
}

#endif  // ZORV_KERNEL_CLI_RECORD_H
