// The tunnel client's life cycle: configuration, session end, the address
// table's lookups and the TLV reader of the tunnel's messages. The record
// itself is cli_record.h's.
#ifndef ZORV_KERNEL_CLI_CLIENT_H
#define ZORV_KERNEL_CLI_CLIENT_H

#include "cli_record.h"
#include "cli_tlv.h"
#include "kcore.h"

struct FilterAdapter;
struct FrameBuffer;

// What the tunnel asks of the floors above it: the firewall, the proxy and
// FTP translation, DNS inspection, the local filter, the control dispatcher
// and the tunnel's own control messages. Registered by the filter core's
// start (FilterInstallHooks, cli_core.h); every entry is set.
struct ClientHooks {
    // A configuration changed the session parameters or the magic: the
    // proxied and the firewall's sessions go.
    void (*sessions_reset)(void);
    // A first configuration: the proxy is off until it is configured.
    void (*proxy_off)(void);
    // 1 when the address is a configured proxy's (it then counts as the
    // gateway's).
    int32_t (*is_proxy_address)(uint32_t address);
    // 1 when the local filter blocks non-IP frames.
    int32_t (*local_filter_blocks_nonip)(void);
    // The gateway's local-filter value (a handshake option) applied to the
    // local filter and the filter modes.
    void (*local_filter_apply)(uint32_t value);
    // A control frame into the tunnel, adjusted for a configured proxy.
    void (*control_frame_out)(FrameBuffer* frame);
    // Whether the firewall resets the tunnel's TCP sessions when it ends.
    void (*tunnel_tcp_close)(int32_t enable);
    // The session is connected: the dispatcher forgets a pending UPDATE
    // answer, the firewall rejects inbound sessions as the filter modes ask
    // and no longer resets the tunnel's TCP sessions.
    void (*connected)(void);
    // Last step of connecting: DNS inspection probes the gateway's servers.
    void (*connected_dns)(void);
    // The disconnect notice to the gateway: 1 when it went.
    int32_t (*disconnect_notice)(void);
};

enum : int32_t {
    CLIENT_NOT_CONNECTED = -1,
    CLIENT_SHORT_DATA = -9,
    CLIENT_CONFIG_REFUSED = -14,
};

enum : uint32_t {
    SESSION_REASON_DEFAULT = 5,
};

extern "C" {

extern const ClientHooks* clienthooks;
void ClientSetHooks(const ClientHooks* hooks);

// Key-change state of the data protection (cli_guard.h), kept here because
// the session's end resets it.
extern uint32_t keychange_attempts;
extern uint32_t keychange_notready;
extern uint32_t keychange_lastfail;
extern uint32_t keychange_retry_tick;

// The dynamic configuration block as it was before the last configuration.
extern uint8_t client_old_cli_dyncfg[CLIENT_DYNCFG_SIZE];

// Compares and stores a configuration record (692 bytes): 1 changed, 0 the
// same, -14 refused (neither variant B nor C). Filter lock 0 held.
int32_t TreatReconfig(uint8_t* config);
// First configuration: 0 or -14. Takes filter lock 0.
int32_t ClientInit(uint8_t* config);
// Reconfiguration of a connected tunnel: -1 not connected, else
// TreatReconfig's answer. Takes filter lock 0.
int32_t ClientReInit(uint8_t* config);
// The service's socket (control code 40): 1, or -9 below 8 bytes.
int32_t ClientSetSocket(const uint8_t* data, uint32_t length);
// Filter modes from the configuration merged with the gateway's dynamic
// configuration (bytes 13 and 14); the local filter's non-IP block adds bit
// 0 to both. Filter lock 0 held.
void ClientMergeFilterModes(void);
// Overwrites every key, the master key and both nonces with random bytes.
// Filter lock 0 held.
void ClientWipeSessionKeys(void);

void _MemCpy(void* destination, const void* source, uint32_t length);
// 0 equal, 1 different.
int32_t _MemCmp(const void* a, const void* b, uint32_t length);

// The first TLV element of `type` in an area of length bytes, its value
// decrypted in place when flagged encrypted (key: uint32 initial-value word,
// then the 32-byte key; without one the search fails); with consume set its
// type byte becomes 0. Null when absent.
uint8_t* TLVGetField(uint8_t type, uint8_t* area, uint32_t length, const uint8_t* key,
                     int32_t consume);

// Index of the address entry of an IPv4 address (host order), or -1.
// mode 0: destinations of outgoing and sources of incoming packets; mode 1:
// inner sources of packets out of the tunnel. create: an unknown address may
// get an entry. Filter lock 0 held.
int32_t FindClient(uint32_t address, int32_t mode, int32_t create);
// A new entry for an address: its index, or -1 (address 0, table full).
// Filter lock 0 held.
int32_t AddNewClient(uint32_t address, int32_t kind);
// Ends the session; 1 when a disconnect notice went to the gateway.
int32_t ClientDisconnect(int32_t notify);
// An adapter closes: entries whose proxied session used it forget it.
void CheckAdapterForGuardServers(FilterAdapter* adapter);
// Loads a 72-byte seed into random generator slot 0. Filter lock 0 held.
void GuardInitRandom(const uint8_t* seed);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_CLIENT_H
