// Key derivations of the handshake: KDF_TREE derivations from the master key,
// counter-mode keys and CMACs, the key agreement of the master key (code 31)
// and the connection keys (code 10), which connect the tunnel.
#include "cli_syn.h"

#include "DrvFunctions.h"
#include "Drv_Stub.h"
#include "cli_guard.h"
#include "cli_mask.h"
#include "cli_syn_int.h"
#include "gost/hash3411.h"
#include "gost/magma_common.h"
#include "gost/msk_drv.h"
#include "gost/mtell2012_256.h"
#include "gost/paramsets.h"
#include "gost/zorvrand.h"

namespace syn {

uint8_t g_derived[DERIVED];
uint8_t g_ctr_key[CTR_KEY];
uint8_t g_agreed[32];

// The 64- or 32-byte derivation of a label from a key.
void Derive(const Label& label, const uint8_t* seed, uint8_t seed_len, uint8_t blocks,
            uint8_t* out, const uint8_t* key) {
    // Each block yields 32 bytes, so out needs 32 * blocks: 64 for blocks = 2, which fills
    // g_derived exactly.
    KDF_TREE_GOSTR3411_2012_256(key, reinterpret_cast<const uint8_t*>(label.text), label.len, seed,
                                seed_len, 1, blocks, out);
}

// g_ctr_key from a 64-byte derivation: initial-value word, then the key.
void DeriveCtrKey(const Label& label, const uint8_t* key) {
    Derive(label, nullptr, 0, 2, g_derived, key);
    // The initial value comes from the start of the first 32-byte block and the key from the
    // second; the rest of the first block goes unused.
    kmemcpy(g_ctr_key + TLV_KEY_IV, g_derived, TLV_KEY_IV_LEN);
    kmemcpy(g_ctr_key + TLV_KEY, g_derived + 32, TLV_KEY_SIZE);
}

// Clears both buffers because g_derived still holds the bytes copied into g_ctr_key. Call it after
// the last Take or encrypted Put that needs the key.
void WipeDerived() {
    Wipe(g_derived, sizeof(g_derived));
    Wipe(g_ctr_key, sizeof(g_ctr_key));
}

// Keeps the upper half of the 64-bit MAC: 0x1122334455667788 gives 0x11223344.
uint32_t CmacHigh(const uint8_t* key, const uint8_t* data, uint32_t len) {
    return static_cast<uint32_t>(ImPrefixMAGMA64(key, data, len) >> 32);
}

// Removes the address entries of kinds 4 and 5; the others keep their
// order and the table stays contiguous.
void DropDynamicEntries() {
    uint32_t out = 0;
    // A zero address ends the table, so survivors must move down without gaps. With kinds kept, 4,
    // kept, the third entry is copied to slot 1, out ends at 2 and the loop below clears the stale
    // slot 2.
    for (uint32_t i = 0; i < ADDR_TABLE_ENTRIES && client.stats[i].address != 0; ++i) {
        const uint8_t kind = client.stats[i].kind;
        if (kind == ADDR_KIND_ADMITTED || kind == ADDR_KIND_LEARNED) {
            continue;
        }
        if (out != i) {
            kmemcpy(&client.stats[out], &client.stats[i], sizeof(AddressEntry));
        }
        ++out;
    }
    for (uint32_t i = out; i < ADDR_TABLE_ENTRIES && client.stats[i].address != 0; ++i) {
        kmemset(&client.stats[i], 0, sizeof(AddressEntry));
    }
}

}  // namespace syn

namespace {

// The connection keys' work areas.
uint8_t g_wrapped[32];
// The unmasked control keys wait here until every check has passed.
uint8_t g_ctl_send[32];
uint8_t g_ctl_recv[32];

}  // namespace

using namespace syn;

extern "C" {

// On entry client.master_key holds the private key; on success the agreed key replaces it. A
// repeated call therefore needs a new private key first.
int32_t CreatePKIMasterKey(const uint8_t* data, uint32_t length) {
    if (!data || length < SYN_PUBLIC_KEY_LEN) {
        return SYN_BAD_FRAGMENT;
    }
    PacketLock lock;
    const R3410ParamSet* params = R34101_SelectParams(PARAMSET_A);
    if (!params) {
        return -1;
    }
    kmemcpy(client.gw_public_key, data, SYN_PUBLIC_KEY_LEN);
    const int32_t r = R3410_256_ECDHE(params, g_agreed, client.master_key, client.gw_public_key);
    if (r != 0) {
        // A refused point leaves no usable private key behind.
        if (GetRandomEx(client.master_key, 32, 0) != 0) {
            kmemset(client.master_key, 0, CLIENT_KEY_LEN);
        }
        return -1;
    }
    kmemcpy(client.master_key, g_agreed, CLIENT_KEY_LEN);
    Wipe(g_agreed, sizeof(g_agreed));
    return 0;
}

// Works in two phases: everything that can refuse runs on copies, then the client record is
// changed with no further failure exit.
int32_t ClientSetConnectKeys(uint8_t* data, uint32_t length) {
    if (!data || length < SYN_CONNECT_KEYS_MIN) {
        return SYN_BAD_FRAGMENT;
    }
    PacketLock lock;
    if (client.state != CLIENT_STATE_SYNOKF_OK) {
        return SYN_NOT_STATE_6;
    }
    for (uint32_t i = 0; i < 32; ++i) {
        // The first 32 mask bytes cover the send key, the next 32 the receive key.
        g_ctl_send[i] = static_cast<uint8_t>(data[SYNCK_CTL_SEND + i] ^ client.key_mask[i]);
        g_ctl_recv[i] = static_cast<uint8_t>(data[SYNCK_CTL_RECV + i] ^ client.key_mask[32 + i]);
    }
    // The keys in the caller's buffer are overwritten once unmasked, with zeros if no random bytes
    // are available. A retry after a refusal must supply them again.
    if (GetRandomEx(data + SYNCK_CTL_SEND, SYNCK_KEYS, 0) != 0) {
        kmemset(data + SYNCK_CTL_SEND, 0, SYNCK_KEYS);
    }
    int32_t result = 1;
    // Modes up to 0x10 carry a wrapped base key, which is unwrapped in a copy under the receive
    // key; the MAC's upper half must equal wrap_check. Mode 0x11 skips this and keeps base_key as
    // it is.
    if (client.synokf_buf[SYNW_MODE] <= MODE_WRAPPED_KEY) {
        kmemcpy(g_wrapped, client.base_key, CLIENT_KEY_LEN);
        const uint64_t mac = DecipherKeyMAGMA64(g_ctl_recv, g_wrapped);
        if (static_cast<uint32_t>(mac >> 32) != client.wrap_check) {
            result = SYN_BAD_MAC;
        }
    }
    if (result == 1 && ConfiguredMagic() == SYN_MAGIC && UnknownMustUnderstand()) {
        result = SYN_NOT_HANDSHAKE;
    }
    // A refusal leaves the state at SYNOKF_OK and the stored keys untouched.
    if (result != 1) {
        Wipe(g_wrapped, sizeof(g_wrapped));
        Wipe(g_ctl_send, sizeof(g_ctl_send));
        Wipe(g_ctl_recv, sizeof(g_ctl_recv));
        return result;
    }
    if (client.synokf_buf[SYNW_MODE] <= MODE_WRAPPED_KEY) {
        kmemcpy(client.base_key, g_wrapped, CLIENT_KEY_LEN);
    }
    kmemcpy(client.ctl_send_key, g_ctl_send, CLIENT_KEY_LEN);
    kmemcpy(client.ctl_recv_key, g_ctl_recv, CLIENT_KEY_LEN);
    Wipe(g_wrapped, sizeof(g_wrapped));
    Wipe(g_ctl_send, sizeof(g_ctl_send));
    Wipe(g_ctl_recv, sizeof(g_ctl_recv));

    // ReadConfirmOptions sets these only for a 4-byte element, so values from an earlier
    // connection must be cleared here.
    client.gw_tlv11 = 0;
    client.gw_tlv12 = 0;
    if (LoadLE16(client.dyncfg + DYNCFG_VERSION) == DYNCFG_VERSION_ELEMENTS) {
        TrimRepeatedWords();
    }
    ClientMergeFilterModes();
    const uint32_t address = ClientTunnelAddress();
    if (address == 0) {
        // An absent tunnel address is filled in with the adapter's; a different one is kept and
        // only flagged.
        StoreLE32(client.dyncfg + DYNCFG_TUNNEL_ADDRESS, client.adapter_ip);
    } else if (address != client.adapter_ip) {
        client.proto_flags |= PROTO_OTHER_TUNNEL_ADDR;
    }
    // The address is loaded little-endian but the port big-endian.
    client.local_addr = LoadLE32(data + SYNCK_LOCAL_ADDR);
    client.local_port = LoadBE16(data + SYNCK_LOCAL_PORT);
    keychange_attempts = KEYCHANGE_ATTEMPTS;
    keychange_retry_tick = Now();
    keychange_notready = 0;
    keychange_lastfail = 0;
    client.keychange_error = 0;
    client.send_key_gen = 0;
    client.recv_key_gen = 0;
    GuardResetReplayWindow();
    client.heard_due = Now() + CONNECT_HEARD_TICKS;
    client.state = CLIENT_STATE_CONNECTED;
    client.tunnel_flags = TUNNEL_FLAG_KEYCHANGE;
    // This compares the block after trimming and address filling. An unchanged configuration keeps
    // its kind 4 and 5 entries.
    if (_MemCmp(client.dyncfg, client_old_cli_dyncfg, CLIENT_DYNCFG_SIZE) != 0) {
        DropDynamicEntries();
    }
    if (clienthooks) {
        clienthooks->connected();
    }
    client.connect_time = DrvGetCurFtime(nullptr);
    // The options are read after the connected hook, and may themselves call local_filter_apply;
    // connected_dns follows once they are stored.
    if (ConfiguredMagic() == SYN_MAGIC) {
        ReadConfirmOptions();
    }
    client.keepalive_due = Now() + CONNECT_KEEPALIVE_TICKS;
    if (clienthooks) {
        clienthooks->connected_dns();
    }
    return 1;
}

}  // extern "C"
