// The tunnel client record and its life cycle: configuration, session end,
// the address table and the TLV reader of the tunnel's messages.
#include "cli_client.h"

#include "Device.h"
#include "DrvFunctions.h"
#include "cli_ctlrec.h"
#include "cli_dyncfg.h"
#include "cli_filt.h"
#include "cli_mask.h"
#include "gost/magma_common.h"
#include "gost/zorvrand.h"

namespace {

// Keeps the one client record: its configuration, session state and keys, and the table of
// addresses reached through the tunnel. ClientInit stores a configuration and rebuilds the table
// when the connection parameters changed, ClientReInit updates a connected client, and
// ClientDisconnect wipes the session and returns to idle. FindClient serves lookups and adds
// addresses that the gateway's dynamic configuration admits. Those two configuration calls take
// the packet filter lock themselves; the other functions take none, though they work on the same
// record. Table entries fill from the front, and address 0 marks a free one, where the walks stop.
enum : uint8_t {
    MODE_BOTH_ONLY = 0x20,  // filter mode bit set only when set in both sources
    MODE_REFUSE_NONIP = 0x01,
};

uint32_t Now() {
    return static_cast<uint32_t>(CurTick());
}

// Relies on the order of the kind numbers: broadcast through admitted do not expire, while learned
// lies above the range and does.
bool Permanent(int32_t kind) {
    return kind >= ADDR_KIND_BROADCAST && kind <= ADDR_KIND_ADMITTED;
}

bool Differs(const uint8_t* a, const uint8_t* b, uint32_t n) {
    return _MemCmp(a, b, n) != 0;
}

// Removes every space of a credential field (up to its end or first NUL);
// the freed bytes at the end become 0.
void RemoveSpaces(uint8_t* field, uint32_t size) {
    // Works in place: out never passes in, so no unread byte is overwritten. "a b" becomes "ab",
    // and the rest of the field is zeroed, including whatever lay behind the first NUL.
    uint32_t out = 0;
    for (uint32_t in = 0; in < size && field[in] != 0; ++in) {
        if (field[in] != ' ') {
            field[out++] = field[in];
        }
    }
    kmemset(field + out, 0, size - out);
}

// Either source can set a bit, except 0x20, which needs both: 0x21 with 0x02 gives 0x03, 0x21 with
// 0x22 gives 0x23.
uint8_t MergeMode(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(((a | b) & ~MODE_BOTH_ONLY) | (a & b & MODE_BOTH_ONLY));
}

// A new entry: the first free one, else the earliest-expiring entry of kind
// 4 or 5 that is not permanent. Cleared, then given address, kind, expiry.
int32_t CreateEntry(uint32_t address, int32_t kind, uint32_t expiry) {
    int32_t index = -1;
    for (uint32_t i = 0; i < ADDR_TABLE_ENTRIES; ++i) {
        if (client.stats[i].address == 0) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    // The table is full: a learned or admitted entry with an expiry gives way. When there is none,
    // the caller gets -1 and the table stays as it was.
    if (index < 0) {
        for (uint32_t i = 0; i < ADDR_TABLE_ENTRIES; ++i) {
            const AddressEntry& e = client.stats[i];
            if ((e.kind == ADDR_KIND_ADMITTED || e.kind == ADDR_KIND_LEARNED) &&
                e.expiry != ADDR_EXPIRY_PERMANENT &&
                (index < 0 || e.expiry < client.stats[index].expiry)) {
                index = static_cast<int32_t>(i);
            }
        }
        if (index < 0) {
            return -1;
        }
    }
    AddressEntry* e = &client.stats[index];
    // Clearing also drops the counters and terminal adapter of an evicted entry. Reusing the slot
    // in place leaves no gap for the walks to stop at.
    kmemset(e, 0, sizeof(*e));
    e->address = address;
    e->kind = static_cast<uint8_t>(kind);
    e->expiry = expiry;
    return index;
}

// Host bits of the network are ignored: with prefix 24 the mask is 0xFFFFFF00, so 0x0A0102C8 lies
// in 0x0A010200. Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
bool InNetwork(uint32_t address, uint32_t network, uint32_t prefix) {
    // A prefix of 0 or 32 (or more) compares every bit.
    const uint32_t mask = prefix == 0 || prefix >= 32 ? 0xFFFFFFFFu : ~0u << (32 - prefix);
    return (address & mask) == (network & mask);
}

// True when the gateway's dynamic configuration admits the address.
bool Admitted(uint32_t address) {
    // The stored length is capped at the buffer size, so the walk does not start out with more
    // bytes than the record holds.
    const uint32_t held = client.dyncfg_len < sizeof(client.dyncfg) ? client.dyncfg_len
                                                                     : sizeof(client.dyncfg);
    DyncfgWalk walk;
    const uint16_t version = DyncfgBegin(&walk, client.dyncfg, held);
    if (version == DYNCFG_VERSION_LIST) {
        uint32_t listed = 0;
        while (DyncfgNextAddress(&walk, &listed)) {
            if (listed == address) {
                return true;
            }
        }
    } else if (version == DYNCFG_VERSION_ELEMENTS) {
        DyncfgElement e;
        while (DyncfgNextElement(&walk, &e)) {
            if (e.type == DYNCFG_ADDRESSES || e.type == DYNCFG_ADDRESSES_B) {
                for (uint32_t i = 0; i < e.count; ++i) {
                    if (LoadLE32(e.p + DYNCFG_ELEMENT_HEAD + DYNCFG_ADDRESS_LEN * i) == address) {
                        return true;
                    }
                }
            } else if (e.type == DYNCFG_NETWORK) {
                if (InNetwork(address, LoadLE32(e.p + DYNCFG_ELEMENT_HEAD), e.count)) {
                    return true;
                }
            } else if (e.type == DYNCFG_RANGE) {
                // One unsigned comparison tests both ends. With first 100 and count 10, 109 gives
                // 9 and matches, 110 gives 10 and does not, and 99 wraps to 0xFFFFFFFF. A count of
                // 0 matches nothing.
                if (address - LoadLE32(e.p + DYNCFG_RANGE_FIRST) < LoadLE16(e.p + DYNCFG_RANGE_COUNT)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Read from the dynamic configuration at each call, so a changed flag counts from the next lookup
// on.
bool OpenMode() {
    return (client.dyncfg[DYNCFG_MODE_FLAGS] & DYNCFG_OPEN_MODE) != 0;
}

void Stamp(uint32_t* field) {
    *field = DrvGetCurFtime(nullptr);
}

}  // namespace

extern "C" {

ClientRecord client;
// Copy of the dynamic configuration as it stood at the end of the last successful ClientInit.
uint8_t client_old_cli_dyncfg[CLIENT_DYNCFG_SIZE];
// This and the three variables below are key change bookkeeping; ClientDisconnect sets them to 0.
uint32_t keychange_attempts;
uint32_t keychange_notready;
uint32_t keychange_lastfail;
uint32_t keychange_retry_tick;
const ClientHooks* clienthooks;

// Keeps the pointer, not a copy, so the table must outlive its use. Null is allowed: the functions
// here test it before each call.
void ClientSetHooks(const ClientHooks* hooks) {
    clienthooks = hooks;
}

void _MemCpy(void* destination, const void* source, uint32_t length) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < length; ++i) {
        d[i] = s[i];
    }
}

// Gives just equal (0) or different (1), no order.
int32_t _MemCmp(const void* a, const void* b, uint32_t length) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (uint32_t i = 0; i < length; ++i) {
        if (x[i] != y[i]) {
            return 1;
        }
    }
    return 0;
}

// Checks and stores a configuration: refused, 1 when session parameters, magic, gateway or server
// list differ from the stored ones, else 0. Spaces in the login are removed in the caller's
// buffer. The filter lock is held by both callers.
int32_t TreatReconfig(uint8_t* config) {
    if (!config) {
        return CLIENT_CONFIG_REFUSED;
    }
    const bool live = client.state == CLIENT_STATE_CONNECTED;
    uint8_t flags = 0;
    flags |= config[CFG_VARIANT_A] ? PROTO_VARIANT_A : 0;
    flags |= config[CFG_VARIANT_B] ? PROTO_VARIANT_B : 0;
    flags |= config[CFG_VARIANT_C] ? PROTO_VARIANT_C : 0;
    // Variant B or C is required; A alone is refused, and the stored configuration stays
    // untouched.
    if (!config[CFG_VARIANT_B] && !config[CFG_VARIANT_C]) {
        if (!live) {
            client.proto_flags = flags;
        }
        return CLIENT_CONFIG_REFUSED;  // a live tunnel keeps everything
    }
    // A live tunnel keeps what its handshake chose.
    client.proto_flags =
        static_cast<uint8_t>(flags | (live ? client.proto_flags & PROTO_SESSION_BITS : 0));

    // The comparisons must come before the copy below, which overwrites the values they compare
    // with.
    const uint8_t* stored = client.config;
    const bool major = Differs(config + CFG_SESSION_PARAMS, stored + CFG_SESSION_PARAMS, 8) ||
                       Differs(config + CFG_MAGIC, stored + CFG_MAGIC, 4);
    const bool gateway = Differs(config + CFG_GATEWAY, stored + CFG_GATEWAY, 4);
    const bool servers =
        config[CFG_SERVER_LIST_BYTE] != stored[CFG_SERVER_LIST_BYTE] ||
        Differs(config + CFG_SERVERS, stored + CFG_SERVERS, 4 * CFG_SERVER_COUNT);

    RemoveSpaces(config + CFG_LOGIN, CFG_CREDENTIAL_SIZE);
    // The old login and secret lie next to each other and are saved in one piece, as the copy
    // replaces them and they may be needed again.
    uint8_t saved[2 * CFG_CREDENTIAL_SIZE];
    _MemCpy(saved, client.config + CFG_LOGIN, sizeof(saved));  // login, then secret
    _MemCpy(client.config, config, CLIENT_CONFIG_SIZE);

    // After a change of session parameters, magic or gateway, an empty credential stays empty and
    // the ticket is dropped; the old credentials are not carried over to another gateway.
    if (major) {
        if (clienthooks) {
            clienthooks->sessions_reset();
        }
        client.ticket_set = 0;
    } else if (gateway) {
        client.ticket_set = 0;
    } else {
        // Nothing or only the server list changed: an empty credential keeps
        // the one stored before.
        if (client.config[CFG_LOGIN] == 0) {
            _MemCpy(client.config + CFG_LOGIN, saved, CFG_CREDENTIAL_SIZE);
        }
        if (client.config[CFG_SECRET] == 0) {
            _MemCpy(client.config + CFG_SECRET, saved + CFG_CREDENTIAL_SIZE, CFG_CREDENTIAL_SIZE);
        }
    }
    CLI_MASK_OPEN_DATA(saved, sizeof(saved), 0);
    return major || gateway || servers ? 1 : 0;
}

int32_t ClientInit(uint8_t* config) {
    if (!config) {
        return CLIENT_CONFIG_REFUSED;
    }
    // Filled in before the comparison with the stored configuration, so leaving the magic out does
    // not count as a change when the default is already stored.
    if (LoadLE32(config + CFG_MAGIC) == 0) {
        StoreLE32(config + CFG_MAGIC, CFG_DEFAULT_MAGIC);
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    if (client.state == CLIENT_STATE_CONNECTED) {
        Stamp(&client.disconnect_time);
    }
    // Set before TreatReconfig, which therefore does not see a live tunnel and drops the session
    // bits of the protocol flags.
    client.state = CLIENT_STATE_CONFIGURED;
    if (clienthooks) {
        clienthooks->proxy_off();
    }
    const int32_t r = TreatReconfig(config);
    if (r < 0) {
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        return r;
    }
    if (r == 1) {
        // The table is rebuilt in a fixed order: broadcast in entry 0, then the gateway if there
        // is one, then the servers.
        kmemset(client.stats, 0, sizeof(client.stats));
        AddNewClient(ADDR_BROADCAST, ADDR_KIND_BROADCAST);
        const uint32_t gateway = ClientGateway();
        if (gateway) {
            AddNewClient(gateway, ADDR_KIND_GATEWAY);
        }
        for (uint32_t i = 0; i < CFG_SERVER_COUNT; ++i) {
            const uint32_t server = LoadLE32(client.config + CFG_SERVERS + CFG_SERVER_LEN * i);
            // The first zero ends the server list, so servers behind a gap are not added.
            if (server == 0) {
                break;
            }
            if (server != ADDR_BROADCAST) {
                AddNewClient(server, ADDR_KIND_SERVER);
            }
        }
        kmemset(client.dyncfg, 0, CLIENT_DYNCFG_HEAD);
    } else {
        // With unchanged connection parameters the table is kept, learned addresses included; just
        // the counters of entry 0 restart.
        kmemset(client.stats[0].counters, 0, sizeof(client.stats[0].counters));
    }
    _MemCpy(client_old_cli_dyncfg, client.dyncfg, CLIENT_DYNCFG_SIZE);
    client.dns_marker = 0;
    kmemset(client.gw_tlv36, 0, sizeof(client.gw_tlv36));
    client.data_key_set = 0;
    client.crypto_mode = 0x11;
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return 0;
}

// Changes the configuration under a live tunnel, without touching state or address table. A result
// of 1 tells the caller that connection parameters changed.
int32_t ClientReInit(uint8_t* config) {
    if (!config) {
        return CLIENT_CONFIG_REFUSED;
    }
    if (LoadLE32(config + CFG_MAGIC) == 0) {
        StoreLE32(config + CFG_MAGIC, CFG_DEFAULT_MAGIC);
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    if (client.state != CLIENT_STATE_CONNECTED) {
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        return CLIENT_NOT_CONNECTED;
    }
    const int32_t r = TreatReconfig(config);
    if (r >= 0) {
        // The filter modes are merged again at once when the connection parameters are the same;
        // with 1 the merged modes stay as they were.
        if (r == 0) {
            ClientMergeFilterModes();
        }
        client.dns_marker = 0;
        client.data_key_set = 0;
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return r;
}

void ClientMergeFilterModes(void) {
    uint8_t out =
        MergeMode(client.config[CFG_MODE_TUNNEL], client.dyncfg[DYNCFG_FILTER_MODE_TUNNEL]);
    uint8_t in = MergeMode(client.config[CFG_MODE_OTHER], client.dyncfg[DYNCFG_FILTER_MODE_OTHER]);
    // A local filter that blocks non-IP frames sets the refusal in both directions, whatever the
    // two sources say.
    if (clienthooks && clienthooks->local_filter_blocks_nonip()) {
        out |= MODE_REFUSE_NONIP;
        in |= MODE_REFUSE_NONIP;
    }
    client.filter_mode_out = out;
    client.filter_mode_in = in;
}

void ClientWipeSessionKeys(void) {
    CLI_MASK_OPEN_DATA(client.master_key, sizeof(client.master_key), 0);
    CLI_MASK_OPEN_DATA(client.gw_nonce, sizeof(client.gw_nonce), 0);
    CLI_MASK_OPEN_DATA(client.client_nonce, sizeof(client.client_nonce), 0);
    // Covers everything from recv_packet_key to the end of key_mask in one run, so it depends on
    // the field order of ClientRecord: a field placed between the two is wiped as well.
    uint8_t* from = client.recv_packet_key;
    uint8_t* to = client.key_mask + sizeof(client.key_mask);
    CLI_MASK_OPEN_DATA(from, static_cast<uint32_t>(to - from), 0);
    client.data_key_set = 0;
}

// Ends the session and gives the result of the disconnect notice, or 0 when none was sent. In the
// idle state just the identity length and session reason are reset, so a repeated call does no
// harm.
int32_t ClientDisconnect(int32_t notify) {
    client.identity_len = 0;
    client.session_reason = SESSION_REASON_DEFAULT;
    if (client.state == CLIENT_STATE_IDLE) {
        return 0;
    }
    int32_t sent = 0;
    if (client.state == CLIENT_STATE_CONNECTED) {
        const FilterAdapter* adapter = client.cur_adapter;
        // The notice goes out while the state, counters and keys of the session still exist, so
        // this has to stay ahead of the wiping below.
        if (notify && adapter && adapter->ad_filterstate == AD_STATE_READY) {
            client.tunnel_flags &= static_cast<uint8_t>(~0x06u);
            sent = clienthooks ? clienthooks->disconnect_notice() : 0;
        }
        Stamp(&client.disconnect_time);
    }
    client.session_end_tick = -1;
    client.tunnel_flags = 0;
    keychange_attempts = 0;
    keychange_notready = 0;
    keychange_lastfail = 0;
    keychange_retry_tick = 0;
    client.send_counter = 0;
    ClientWipeSessionKeys();
    client.state = CLIENT_STATE_IDLE;
    return sent;
}

int32_t ClientSetSocket(const uint8_t* data, uint32_t length) {
    if (!data || length < CTLD_SOCK_REQUEST) {
        return CLIENT_SHORT_DATA;
    }
    client.local_addr = LoadLE32(data + CTLD_SOCK_ADDR);
    client.local_port = LoadLE16(data + CTLD_SOCK_PORT);
    return 1;
}

// Gives the table index of an address, or -1. Mode 0 maps proxy addresses to the gateway and
// respects the expiry; other modes renew any expiring entry they find. An unknown address is added
// when the gateway admits it, or as learned when create is set and open mode is on.
int32_t FindClient(uint32_t address, int32_t mode, int32_t create) {
    if (address == 0 || address == ADDR_BROADCAST || client.state == CLIENT_STATE_IDLE) {
        return -1;
    }
    if (mode == 0 && clienthooks && clienthooks->is_proxy_address(address)) {
        address = ClientGateway();
    }
    const uint32_t now = Now();
    for (uint32_t i = 0; i < ADDR_TABLE_ENTRIES && client.stats[i].address != 0; ++i) {
        AddressEntry* e = &client.stats[i];
        if (e->address != address) {
            continue;
        }
        if (e->expiry == ADDR_EXPIRY_PERMANENT) {
            return static_cast<int32_t>(i);
        }
        // A valid entry is returned without being extended: with expiry 1200, a lookup at tick
        // 1000 leaves 1200 in place.
        if (mode == 0 && now < e->expiry) {
            return static_cast<int32_t>(i);
        }
        // Expired: outside open mode the address is refused. In open mode it is renewed, so a
        // lookup at tick 1300 sets the expiry to 1300 + ADDR_LEARNED_TICKS.
        if (mode == 0 && !OpenMode()) {
            return -1;
        }
        e->expiry = now + ADDR_LEARNED_TICKS;
        return static_cast<int32_t>(i);
    }
    // Entries are added on lookup just while connected; before that, the lookup finds what
    // ClientInit has put in.
    if (client.state != CLIENT_STATE_CONNECTED) {
        return -1;
    }
    if (Admitted(address)) {
        return CreateEntry(address, ADDR_KIND_ADMITTED, ADDR_EXPIRY_PERMANENT);
    }
    if (OpenMode() && create) {
        return CreateEntry(address, ADDR_KIND_LEARNED, now + ADDR_LEARNED_TICKS);
    }
    return -1;
}

// Address 0 is refused because it marks a free entry. Duplicates are not looked for; FindClient
// returns the first match.
int32_t AddNewClient(uint32_t address, int32_t kind) {
    if (address == 0) {
        return -1;
    }
    return CreateEntry(address, kind,
                       Permanent(kind) ? ADDR_EXPIRY_PERMANENT : Now() + ADDR_LEARNED_TICKS);
}

// Clears the terminal adapter and its address together wherever this adapter is noted; the entries
// themselves stay.
void CheckAdapterForGuardServers(FilterAdapter* adapter) {
    // Done in every state, so that no entry keeps a pointer to an adapter
    // that is going away.
    for (uint32_t i = 0; i < ADDR_TABLE_ENTRIES && client.stats[i].address != 0; ++i) {
        AddressEntry* e = &client.stats[i];
        if (e->terminal_adapter == adapter) {
            e->terminal_adapter = nullptr;
            e->terminal_ip = 0;
        }
    }
}

void GuardInitRandom(const uint8_t* seed) {
    if (seed) {
        InitRandomEx(seed, 0);
    }
}

// Finds the first element of the type and returns a pointer to its head inside area, not to its
// value. An encrypted value is decrypted in place, so area must be writable; without a key such an
// element gives null and is left as it was.
uint8_t* TLVGetField(uint8_t type, uint8_t* area, uint32_t length, const uint8_t* key,
                     int32_t consume) {
    TlvWalk walk(area, length);
    TlvElement e;
    if (!walk.Find(type, &e)) {
        return nullptr;
    }
    if (e.flags() & TLV_ENCRYPTED) {
        if (!key) {
            return nullptr;
        }
        // The type sits in the upper half of the second argument, so with the same key and IV each
        // type gets its own value: type 0x36 gives 0x00360000.
        magma_ctr(LoadLE32(key + TLV_KEY_IV), static_cast<uint32_t>(type) << 16, key + TLV_KEY,
                  e.value, static_cast<int32_t>(e.len));
        // Decrypted once: a second lookup must not decrypt again.
        e.head[TLV_FLAGS] &= static_cast<uint8_t>(~TLV_ENCRYPTED);
    }
    // Type 0 hides the element from a later search for this type. The returned head then carries 0
    // as well, so the caller has to remember which type it asked for.
    if (consume) {
        e.head[TLV_TYPE] = 0;
    }
    return e.head;
}

}  // extern "C"
