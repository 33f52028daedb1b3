// Control dispatcher of filter requests (codes 0x00 to 0x2F). Requests run
// one at a time under filter lock 1; the operations that read or change
// what the packet path uses take filter lock 0 inside it.
#include "cli_ctl.h"

#include "Device.h"
#include "DrvFunctions.h"
#include "DrvSettings.h"
#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_dns.h"
#include "cli_dyncfg.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_lcfg.h"
#include "cli_prox.h"
#include "cli_syn.h"
#include "cli_tcpn.h"
#include "cli_span.h"
#include "cli_vmem.h"
#include "cli_wire.h"
#include "firewall.h"
#include "fw_ip.h"
#include "gost/msk_drv.h"

namespace {

// Code 0 copies this text into the information block through CopyStr, which cuts it to the field
// and fills the rest with zeros.
constexpr char kDispatcherBuild[] = "1.0 Oct 22 2026 15:05:32";

enum : uint32_t {
    INFO_REPLY = CTLD_INFO_LEN,
    CONFIG_REPLY = 272,
    CONFIG_COPIED = 268,
    SYN_STATUS = 10,
    SYN_SECOND_WORD = 2000,
    PROXY_TCP_REQUEST = CTLD_TCPP_REQUEST,
    PROXY_UDP_REQUEST = CTLD_UDPP_REQUEST,
    PROXY_DROP_REQUEST = CTLD_DROP_REQUEST,
    STAT_BLOCK = CTLD_STAT_LEN,
    PARAMS_REPLY = CTLD_PAR_LEN,
    RESEED_REQUEST = CTLD_RESEED_REQUEST,
    RESEED_SEED = CTLD_RESEED_SEED,
    DYN_RECORD = CTLD_DYN_RECORD,
    // A limit on records besides the buffer's own: once this many are listed, further addresses
    // are dropped without an error.
    DYN_RECORDS_MAX = 128,
    UPDATE_REPLY_HEAD = CTLD_UPD_HEAD,
    // An IPv4 prefix of 32 bits covers a single address, so it goes with records that name hosts
    // rather than networks.
    HOST_PREFIX = 32,
};

// One filter request: the record, its data, the capacity, the request length
// and the request's own data length field. Each operation checks the request
// length once against its own rule (an exact or a least size, each with its
// own result) before it reads fields at their named offsets; requests of
// variable length are read through the span reader.
struct Request {
    // Start of the caller's record. The data area follows its header, and replies are written over
    // the request there, so an operation has to read its fields before it writes any.
    uint8_t* rec;
    uint8_t* data;
    uint32_t cap;
    // The smaller of datalen and cap, so a read that stays below n also stays inside the buffer,
    // whatever length the caller claimed.
    uint32_t n;
    // The length field exactly as the caller sent it, not limited to cap. Code 44 uses it as a
    // number of addresses, not of bytes.
    uint32_t datalen;
};

// The operation's own outcome, kept in the record. It is separate from the return value, which is
// the reply's total length or a dispatcher error.
void SetResult(Request* r, int32_t result) {
    StoreLE32(r->rec + CTL_OFF_RESULT, static_cast<uint32_t>(result));
}

// A reply of len data bytes: datalen and the return value.
int32_t Reply(Request* r, uint32_t len) {
    // Writes no data and checks no room: the caller must have compared len with cap before it
    // filled the data area.
    StoreLE32(r->rec + CTL_OFF_DATALEN, len);
    return static_cast<int32_t>(CTL_HEADER + len);
}

// The acquire load pairs with the release store in FilterStart, so a caller that sees the flag set
// also sees the buffers and tables set up before it.
bool Started() {
    return __atomic_load_n(&CLI_FilterStarted, __ATOMIC_ACQUIRE) != 0;
}

// Enters an address into the first empty slot unless it is 0, already there
// or the table is full: 1 when entered.
int32_t EnterAddress(uint32_t address) {
    if (address == 0) {
        return 0;
    }
    // The table is filled from the front and the first 0 ends it, so one pass finds both a
    // duplicate and the free slot. With A, B, 0 in the table, entering B gives 0, while entering C
    // puts it in the third slot and gives 1. A hole in the middle would break this, which is why
    // entries are not removed singly.
    for (uint32_t i = 0; i < CTL_ALLOWED_IPS; ++i) {
        if (allowed_ips[i] == address) {
            return 0;
        }
        if (allowed_ips[i] == 0) {
            allowed_ips[i] = address;
            return 1;
        }
    }
    return 0;
}

// ---- code 0: information block
int32_t Information(Request* r) {
    if (r->cap < INFO_REPLY) {
        return CTL_NO_ROOM;
    }
    uint8_t* d = r->data;
    PacketLock lock;
    WireWriter w(d, CTLD_INFO_BUILD);
    w.u32le(0);
    w.u32le(client.keychange_error);
    w.u32le(0);
    w.u32le(client.connect_time);
    w.u32le(client.disconnect_time);
    w.u32le(static_cast<uint32_t>(numadapters));
    CopyStr(reinterpret_cast<char*>(d + CTLD_INFO_BUILD), kDispatcherBuild, CTL_BUILD_TEXT_SIZE);
    CopyStr(reinterpret_cast<char*>(d + CTLD_INFO_VERSION), driverversionstr, CTL_BUILD_TEXT_SIZE);
    return Reply(r, INFO_REPLY);
}

// ---- code 1: stored configuration
int32_t StoredConfiguration(Request* r) {
    if (r->cap < CONFIG_REPLY) {
        return CTL_NO_ROOM;
    }
    PacketLock lock;
    // Only the first 268 bytes of the stored configuration go out. The byte right behind them, at
    // offset 268, tells whether a protocol variant has been chosen.
    kmemcpy(r->data, client.config, CONFIG_COPIED);
    r->data[CONFIG_COPIED] = (client.proto_flags & PROTO_VARIANT_CHOSEN) ? 1 : 0;
    return Reply(r, CONFIG_REPLY);
}

// ---- code 2: address statistics
void ZeroCounters(AddressEntry* e) {
    // Address and kind stay, so the entry keeps its place in the table and goes on counting for
    // the same address.
    kmemset(e->counters, 0, sizeof(e->counters));
}

int32_t AddressStatistics(Request* r) {
    if (r->n != CTLD_STAT_REQUEST) {
        return CTL_BAD_REQUEST;
    }
    if (r->cap < STAT_BLOCK) {
        return CTL_NO_ROOM;
    }
    // Both words are read before anything is written, because the reply is built over the request
    // in the same data area.
    const uint32_t sub = LoadLE32(r->data + CTLD_STAT_SUB);
    const uint32_t index = LoadLE32(r->data + CTLD_STAT_INDEX);
    PacketLock lock;
    switch (sub) {
        case CTLD_STAT_COUNT_USED: {
            uint32_t used = 0;
            // Used entries lie at the front of the table, so the count ends at the first address
            // 0.
            while (used < ADDR_TABLE_ENTRIES && client.stats[used].address != 0) {
                ++used;
            }
            StoreLE32(r->data + CTLD_STAT_ADDRESS, used);
            break;
        }
        case CTLD_STAT_CLEAR_ALL:
        case CTLD_STAT_CLEAR_BUT_FIRST:
            // The two clearing requests differ only in the starting index: the second leaves the
            // counters of entry 0 as they are.
            for (uint32_t i = sub == CTLD_STAT_CLEAR_ALL ? 0 : 1; i < ADDR_TABLE_ENTRIES; ++i) {
                ZeroCounters(&client.stats[i]);
            }
            kmemset(r->data, 0, STAT_BLOCK);
            break;
        // Any other sub-code reads one entry. The index is checked only here, since the cases
        // above do not use it.
        default: {
            if (index >= ADDR_TABLE_ENTRIES) {
                return CTL_OUT_OF_RANGE;
            }
            AddressEntry* e = &client.stats[index];
            // The clearing comes before the read, so this variant answers with the entry's address
            // and kind and with counters of zero, not with their last values.
            if (sub == CTLD_STAT_READ_CLEARED) {
                ZeroCounters(e);
            }
            WireWriter w(r->data, STAT_BLOCK);
            w.u32le(e->address);
            w.u8(e->kind);
            // Fills the gap after the one-byte kind, so that the 64-bit counters begin at their
            // fixed offset.
            w.zeros(CTLD_STAT_COUNTERS - CTLD_STAT_KIND - 1);
            for (uint32_t c = 0; c < STAT_COUNTERS; ++c) {
                w.u64le(e->counters[c]);
            }
            break;
        }
    }
    return Reply(r, STAT_BLOCK);
}

// ---- code 11: disconnect
int32_t Disconnect(Request* r) {
    if (r->n != CTLD_DISC_REQUEST) {
        return CTL_BAD_REQUEST;
    }
    const uint32_t forget = LoadLE32(r->data + CTLD_DISC_FORGET);
    PacketLock lock;
    // Kept to find out at the end whether this request changed anything.
    const uint8_t before = client.state;
    // The text is a pool block, so it can be freed only while the pool exists. The pointer is
    // cleared in either case.
    if (vmeminfo && client.server_text) {
        MVFree(client.server_text);
    }
    client.server_text = nullptr;
    // This has to be tested before ClientDisconnect, which ends the session that the test asks
    // about.
    if (client.state == CLIENT_STATE_CONNECTED) {
        FIREWALL_RejectAllTcpVpnSessionsOnDisconnect();
    }
    // The argument 1 asks for a notice to the gateway; the timer's own session end passes 0 and
    // sends none.
    ClientDisconnect(1);
    client.cur_adapter = nullptr;
    // The ticket outlives an ordinary disconnect; only a nonzero word in the request erases it.
    if (forget) {
        kmemset(client.ticket, 0, sizeof(client.ticket));
        client.ticket_set = 0;
    }
    // A disconnect that finds the client already in its final state changes nothing and so raises
    // no second event.
    if (client.state != before) {
        DrvSendEvent(DRV_EVENT_DISCONNECTED);
    }
    return CTL_HEADER;
}

// ---- code 13: pending update answer
int32_t PendingUpdateAnswer(Request* r) {
    PacketLock lock;
    // An empty answer is no dispatcher error: the call succeeds with a bare header, and the
    // record's result says that nothing is pending.
    if (!(updwaitans.flags & UPDWAIT_PENDING)) {
        SetResult(r, CTL_RESULT_NOTHING_PENDING);
        return CTL_HEADER;
    }
    const uint32_t m = updwaitans.length;
    // The capacity is compared with the head before the head is subtracted from it. In the other
    // order a capacity smaller than the head would wrap to a huge unsigned number and the last
    // test would pass.
    if (m > sizeof(updwaitans.answer) || r->cap < UPDATE_REPLY_HEAD ||
        m > r->cap - UPDATE_REPLY_HEAD) {
        return CTL_NO_ROOM;
    }
    uint8_t* d = r->data;
    WireWriter w(d, UPDATE_REPLY_HEAD + m);
    w.u32le(updwaitans.value_c);
    w.u16le(updwaitans.value_b);
    w.u8(updwaitans.value_a);
    w.u8(0);
    w.u32le(m);
    w.bytes(updwaitans.answer, m);
    // The length goes back in the return value and in the word before the answer bytes; the
    // record's datalen field is not rewritten here. The pending flag stays set, so the same answer
    // can be fetched again.
    return static_cast<int32_t>(uint32_t{CTL_HEADER} + UPDATE_REPLY_HEAD + m);
}

// ---- code 14: address list of the dynamic configuration
struct DynList {
    Request* r;
    uint32_t count;
    bool overflow;

    // Appends one record while it fits. A record beyond the buffer only sets overflow and is still
    // counted, so the caller can tell an empty list from one that had no room.
    void Add(uint32_t address, uint32_t prefix, uint32_t third) {
        if (count >= DYN_RECORDS_MAX) {
            return;
        }
        const uint32_t at = count * DYN_RECORD;
        if (at + DYN_RECORD > r->cap) {
            overflow = true;
        } else {
            WireWriter w(r->data + at, DYN_RECORD);
            w.u32le(address);
            w.u32le(prefix);
            w.u32le(third);
        }
        ++count;
    }
    bool Full() const { return count >= DYN_RECORDS_MAX; }
};

int32_t DynamicAddressList(Request* r) {
    PacketLock lock;
    // The stored length is limited to the size of the block, so the walk below cannot leave it.
    const uint32_t held = client.dyncfg_len < sizeof(client.dyncfg) ? client.dyncfg_len
                                                                     : sizeof(client.dyncfg);
    // Not being connected, or holding nothing beyond the head, gives an empty list and not an
    // error.
    if (client.state != CLIENT_STATE_CONNECTED || held <= CLIENT_DYNCFG_HEAD) {
        return Reply(r, 0);
    }
    DyncfgWalk walk;
    const uint16_t version = DyncfgBegin(&walk, client.dyncfg, held);
    DynList list{r, 0, false};
    // The block's version decides its layout. The list version is a plain run of addresses, each
    // reported as a single host with a third word of 1; the element version mixes types, and those
    // not handled below are passed over.
    if (version == DYNCFG_VERSION_LIST) {
        uint32_t address = 0;
        while (!list.Full() && DyncfgNextAddress(&walk, &address)) {
            list.Add(address, HOST_PREFIX, 1);
        }
    } else if (version == DYNCFG_VERSION_ELEMENTS) {
        DyncfgElement e;
        while (!list.Full() && DyncfgNextElement(&walk, &e)) {
            if (e.type == DYNCFG_ADDRESSES || e.type == DYNCFG_ADDRESSES_B) {
                for (uint32_t i = 0; i < e.count && !list.Full(); ++i) {
                    // Both address types carry a run of e.count addresses; the third word keeps
                    // them apart, 1 for the B type and 0 for the other.
                    list.Add(LoadLE32(e.p + DYNCFG_ELEMENT_HEAD + IPV4_ADDR_LEN * i), HOST_PREFIX,
                             e.type == DYNCFG_ADDRESSES_B ? 1 : 0);
                }
            } else if (e.type == DYNCFG_NETWORK) {
                // For a network the element's count field holds the prefix length, not a number of
                // entries.
                list.Add(LoadLE32(e.p + DYNCFG_ELEMENT_HEAD), e.count, 1);
            } else if (e.type == DYNCFG_RANGE) {
                // A range is not expanded: its first address goes out once with the number of
                // addresses as third word. A range of 10 addresses gives one record with prefix 32
                // and third word 10.
                list.Add(LoadLE32(e.p + DYNCFG_RANGE_FIRST), HOST_PREFIX,
                         LoadLE16(e.p + DYNCFG_RANGE_COUNT));
            }
        }
    }
    if (list.count == 0) {
        return Reply(r, 0);
    }
    // A list that did not fit is refused as a whole, although the records that had room are
    // already in the data area.
    if (list.overflow) {
        return CTL_BAD_REQUEST;
    }
    return Reply(r, list.count * DYN_RECORD);
}

// ---- code 15: connection parameters
int32_t ConnectionParameters(Request* r) {
    PacketLock lock;
    if (client.state != CLIENT_STATE_CONNECTED) {
        return CTL_UNHANDLED;
    }
    if (r->cap < PARAMS_REPLY) {
        return CTL_BAD_REQUEST;
    }
    uint8_t* d = r->data;
    // Only the open-mode bits of the flag byte are passed on; the others are masked out.
    StoreLE32(d + CTLD_PAR_OPEN_MODE, client.dyncfg[DYNCFG_MODE_FLAGS] & DYNCFG_OPEN_MODE);
    StoreLE32(d + CTLD_PAR_TLV11, client.gw_tlv11);
    StoreLE32(d + CTLD_PAR_TLV12, client.gw_tlv12);
    StoreLE32(d + CTLD_PAR_TUNNEL_ADDR, ClientTunnelAddress());
    kmemcpy(d + CTLD_PAR_MAC, client.adapter_mac, sizeof(client.adapter_mac));
    kmemcpy(d + CTLD_PAR_ACCESS_INFO, client.gw_access_info, sizeof(client.gw_access_info));
    StoreLE32(d + CTLD_PAR_TLV34, client.gw_tlv34);
    d[CTLD_PAR_ACCESS_LEVEL] = client.access_level;
    kmemcpy(d + CTLD_PAR_GROUP, client.tunnel_group, sizeof(client.tunnel_group));
    kmemcpy(d + CTLD_PAR_CONFIG_A, client.config + CFG_PARAMS_A, CTLD_PAR_CONFIG_PART);
    kmemcpy(d + CTLD_PAR_CONFIG_B, client.config + CFG_PARAMS_B, CTLD_PAR_CONFIG_PART);
    return Reply(r, PARAMS_REPLY);
}

// ---- code 26: reseed
int32_t Reseed(Request* r) {
    if (r->n != RESEED_REQUEST) {
        return CTL_BAD_REQUEST;
    }
    // The request is the seed followed by a 32-bit check word, which must equal the upper half of
    // a keyed MAC over the seed. A MAC of 0x1122334455667788 needs the check word 0x11223344. A
    // mismatch returns before the generator is touched.
    const uint32_t check = LoadLE32(r->data + RESEED_SEED);
    const uint64_t mac = ImPrefixMAGMA64(DrvSettings.reseed_key, r->data, RESEED_SEED);
    if (static_cast<uint32_t>(mac >> 32) != check) {
        return CTL_BAD_REQUEST;
    }
    // GuardInitRandom changes a generator slot that is guarded by filter lock 0; the MAC is worked
    // out before the lock to keep the packet path free meanwhile.
    PacketLock lock;
    GuardInitRandom(r->data);
    return CTL_HEADER;
}

// ---- code 27: mode flags
int32_t ModeFlags(Request* r) {
    if (r->cap < CTLD_MODE_LEN) {
        return CTL_NO_ROOM;
    }
    PacketLock lock;
    uint32_t mode = 0;
    // The mode stays 0 unless the tunnel is connected and the gateway set the acknowledge bit.
    // Then it is 1 or 2, depending on the protocol flag. The raw gateway flags follow in every
    // case.
    if (client.state == CLIENT_STATE_CONNECTED && (client.gw_flags & GW_FLAG_ACK_BIT)) {
        mode = (client.proto_flags & PROTO_MODE_ONE) ? 1 : 2;
    }
    WireWriter w(r->data, CTLD_MODE_LEN);
    w.u32le(mode);
    w.u32le(client.gw_flags);
    return Reply(r, CTLD_MODE_LEN);
}

// ---- codes 28, 29: blocks nothing fills
int32_t Block(Request* r, const uint8_t* block, uint32_t size) {
    if (r->cap < size) {
        return CTL_NO_ROOM;
    }
    PacketLock lock;
    kmemcpy(r->data, block, size);
    return Reply(r, size);
}

// ---- code 32: next SYN counter
int32_t NextSynCounter(Request* r) {
    if (r->cap < 1) {
        return CTL_NO_ROOM;
    }
    PacketLock lock;
    // The counter is advanced first, so the caller gets the new value: after 0 the reply is 1.
    // Each request uses up a number, even if no SYN follows.
    r->data[0] = ++client.syn_counter;
    return Reply(r, 1);
}

// ---- code 33: access level
int32_t AccessLevel(Request* r) {
    if (r->cap < CTLD_ACC_LEN) {
        return CTL_NO_ROOM;
    }
    PacketLock lock;
    uint32_t any = 0;
    WireReader info(client.gw_access_info, sizeof(client.gw_access_info));
    // All words are ORed together, so the reply's flag is 1 as soon as a single bit is set
    // anywhere in them.
    while (info.has(sizeof(uint32_t))) {
        any |= info.u32le();
    }
    WireWriter w(r->data, CTLD_ACC_LEN);
    w.u8(client.access_level);
    w.u32le(any != 0 ? 1 : 0);
    return Reply(r, CTLD_ACC_LEN);
}

// ---- code 34: crypto mode
int32_t CryptoMode(Request* r) {
    if (r->n < CTLD_WORD) {
        return CTL_BAD_REQUEST;
    }
    PacketLock lock;
    // Choosing a mode also puts the client back to the configured state, whatever its state was.
    // Only the low byte of the word is kept: 0x0102 is stored as 2.
    client.state = CLIENT_STATE_CONFIGURED;
    client.crypto_mode = static_cast<uint8_t>(LoadLE32(r->data));
    return CTL_HEADER;
}

// ---- code 35: tunnel group
int32_t TunnelGroup(Request* r) {
    if (r->n != sizeof(client.tunnel_group)) {
        return CTL_BAD_LENGTH;
    }
    PacketLock lock;
    kmemcpy(client.tunnel_group, r->data, sizeof(client.tunnel_group));
    return CTL_HEADER;
}

// ---- code 36: gateway value 36
int32_t GatewayValue36(Request* r) {
    if (r->cap < sizeof(client.gw_tlv36)) {
        return CTL_NO_ROOM;
    }
    PacketLock lock;
    kmemcpy(r->data, client.gw_tlv36, sizeof(client.gw_tlv36));
    return Reply(r, sizeof(client.gw_tlv36));
}

// ---- code 38: allowed host names
void ReleaseNames(char** names) {
    // Freed slots are set to null, so a second call on the same array finds nothing to free. The
    // names are pool blocks, so the caller must hold filter lock 0 and the pool must exist.
    for (uint32_t i = 0; i < CTL_ALLOWED_HOSTS; ++i) {
        if (names[i]) {
            MVFree(names[i]);
            names[i] = nullptr;
        }
    }
}

// Builds the new list in a local array and swaps it in only when the whole request has been read.
// A malformed name or a failed allocation releases the new names and leaves the old list in force.
int32_t AllowedHosts(Request* r) {
    char* names[CTL_ALLOWED_HOSTS] = {};
    uint32_t taken = 0;
    PacketLock lock;
    if (!vmeminfo) {
        return CTL_UNHANDLED;
    }
    WireReader in(r->data, r->n);
    in.skip(CTLD_HOSTS_FIRST);
    // Each name is a 16-bit length followed by that many bytes. Names beyond the table's size are
    // ignored without an error.
    while (taken < CTL_ALLOWED_HOSTS && in.has(CTLD_HOST_LENGTH)) {
        const uint32_t len = in.u16le();
        const uint8_t* text = in.bytes(len);
        // The reader gives null when the stated length reaches past the end of the request.
        if (!text) {
            ReleaseNames(names);
            SetResult(r, CTL_OUT_OF_RANGE);
            return CTL_HEADER;
        }
        // An empty name is skipped and takes no slot, so the table stays filled from the front.
        if (len == 0) {
            continue;
        }
        // A longer name is cut, not refused. The reader has already moved past its full length, so
        // the next name is still found.
        const uint32_t kept = len < CTL_ALLOWED_HOST_MAX ? len : CTL_ALLOWED_HOST_MAX;
        char* name = static_cast<char*>(MVAlloc(kept + 1));
        if (!name) {
            ReleaseNames(names);
            SetResult(r, CTL_OUT_OF_RANGE);
            return CTL_HEADER;
        }
        kmemcpy(name, text, kept);
        name[kept] = '\0';
        names[taken++] = name;
    }
    // The pointers move to the global table, which owns the blocks from here on; the local array
    // must not be released after this.
    ReleaseNames(allowed_hosts);
    kmemcpy(allowed_hosts, names, sizeof(names));
    // The addresses entered so far go together with the old names, so none of them stays allowed
    // under the new list.
    kmemset(allowed_ips, 0, sizeof(allowed_ips));
    return CTL_HEADER;
}

// ---- code 37: Magma protection of the tunnel data
int32_t MagmaProtection(Request* r) {
    if (r->n < CTLD_WORD) {
        return CTL_OUT_OF_RANGE;
    }
    PacketLock lock;
    magma_enabled = LoadLE32(r->data);
    return CTL_HEADER;
}

// ---- code 39: authentication mode
int32_t AuthMode(Request* r) {
    if (r->n != 1) {
        return CTL_BAD_LENGTH;
    }
    PacketLock lock;
    client.auth_mode = r->data[0];
    return CTL_HEADER;
}

// ---- code 41: pending out-of-band block
int32_t PendingOutOfBand(Request* r) {
    PacketLock lock;
    const uint8_t* block = client.oob_pending;
    // No block and a block of length 0 are treated alike: a bare header goes back. The block
    // itself stays with the client record and is not freed by reading it.
    const uint32_t len = block ? LoadLE16(block + OOB_PENDING_LENGTH) : 0;
    if (len == 0) {
        return CTL_HEADER;
    }
    if (len > r->cap) {
        return CTL_NO_ROOM;
    }
    kmemcpy(r->data, block + OOB_PENDING_BYTES, len);
    return Reply(r, len);
}

// ---- code 42: current server text
int32_t ServerText(Request* r) {
    PacketLock lock;
    if (client.state != CLIENT_STATE_CONNECTED) {
        return CTL_UNHANDLED;
    }
    const char* text = client.server_text;
    if (!text) {
        return CTL_BAD_REQUEST;
    }
    uint32_t len = 0;
    // The request's length is the room for the text, and the scan stops there even if no
    // terminator has been met. With n of 6, five characters and their terminator fit; six
    // characters bring len to 6 and are refused below, as is an empty text.
    while (len < r->n && text[len] != '\0') {
        ++len;
    }
    if (len == 0 || len >= r->n) {
        return CTL_NO_ROOM;
    }
    kmemcpy(r->data, text, len + 1);
    StoreLE32(r->rec + CTL_OFF_DATALEN, len + 1);
    return static_cast<int32_t>(CTL_HEADER + 1 + len);
}

// ---- code 44: allowed IPv4 addresses
int32_t AllowedAddresses(Request* r) {
    // Here the length field counts addresses, so it is compared with a number of addresses: a
    // capacity of 40 bytes holds 10. A larger count, or one above the table's size, is reported in
    // the result and leaves the table untouched.
    const uint32_t room =
        r->cap / IPV4_ADDR_LEN < CTL_ALLOWED_IPS ? r->cap / IPV4_ADDR_LEN : CTL_ALLOWED_IPS;
    if (r->datalen > room) {
        SetResult(r, CTL_OUT_OF_RANGE);
        return CTL_HEADER;
    }
    PacketLock lock;
    kmemset(allowed_ips, 0, sizeof(allowed_ips));
    for (uint32_t i = 0; i < r->datalen; ++i) {
        // Zero and repeated addresses are dropped by EnterAddress, so the table may end up shorter
        // than the count in the request.
        EnterAddress(LoadLE32(r->data + IPV4_ADDR_LEN * i));
    }
    return CTL_HEADER;
}

// ---- code 45: a word nothing reads
int32_t StoreWord45(Request* r) {
    if (r->n < CTLD_WORD) {
        return CTL_BAD_REQUEST;
    }
    PacketLock lock;
    client.word45 = LoadLE32(r->data);
    return CTL_HEADER;
}

// ---- code 46: DNS update servers
int32_t UpdateServers(Request* r) {
    // The data must be whole IPv4 addresses. A length of 0 passes too and hands over a count of 0.
    if (r->n % IPV4_ADDR_LEN != 0) {
        return CTL_BAD_REQUEST;
    }
    PacketLock lock;
    DNS_SetUpdateServersWire(r->data, r->n / IPV4_ADDR_LEN);
    return CTL_HEADER;
}

// ---- code 47: session result
int32_t SessionReason(Request* r) {
    if (r->cap < CTLD_REASON_LEN) {
        return CTL_NO_ROOM;
    }
    PacketLock lock;
    StoreLE32(r->data, client.session_reason);
    return Reply(r, CTLD_REASON_LEN);
}

// ---- code 22: firewall counters
int32_t FirewallCounters(Request* r) {
    if (r->cap < CTLD_FWC_LEN) {
        return CTL_NO_ROOM;
    }
    // The counters are taken into locals under the lock, and the reply is written after it is
    // released.
    uint32_t sessions = 0, memory = 0, rate = 0, tunnel = 0;
    {
        PacketLock lock;
        FIREWALL_GetInformation(&sessions, &memory, &rate, &tunnel);
    }
    WireWriter w(r->data, CTLD_FWC_LEN);
    w.u32le(sessions);
    w.u32le(memory);
    w.u32le(rate);
    w.u32le(tunnel);
    return Reply(r, CTLD_FWC_LEN);
}

// ---- code 23: firewall timeouts, TOS and TTL of the headers the core builds
int32_t FirewallParameters(Request* r) {
    WireReader in(r->data, r->n);
    uint32_t words[CTLD_FWP_WORDS];
    // All words are read before the single check, so a request that is too short changes no
    // parameter at all.
    for (uint32_t& word : words) {
        word = in.u32le();
    }
    if (!in.ok()) {
        return CTL_BAD_REQUEST;
    }
    FW_IP_SetFirewallParams(words);
    // The headers the packet path builds read these under filter lock 0.
    PacketLock lock;
    // A low byte of 0 means leave the value as it is: 0x0140 sets 0x40, while 0x0100 changes
    // nothing. The TTL below follows the same rule, so neither can be set to 0 here.
    if (words[CTLD_FWP_TOS] & 0xFF) {
        FLT_IPH_TOS = static_cast<uint8_t>(words[CTLD_FWP_TOS]);
    }
    if (words[CTLD_FWP_TTL] & 0xFF) {
        FLT_IPH_DEFTTL = static_cast<uint8_t>(words[CTLD_FWP_TTL]);
    }
    return CTL_HEADER;
}

// ---- code 3: configure the tunnel client
int32_t Configure(Request* r) {
    // Tries the configuration on the live tunnel first and starts anew only when there is none.
    // The outcome goes into the record's result, so a refused configuration still returns a plain
    // header.
    if (r->n != CLIENT_CONFIG_SIZE) {
        return CTL_BAD_REQUEST;
    }
    // ClientReInit and ClientInit take filter lock 0 themselves, so it must not be held around
    // either call.
    const int32_t live = ClientReInit(r->data);
    int32_t result = live;
    // Only "not connected" starts from scratch; a refused configuration
    // leaves a live tunnel as it is.
    if (live == CLIENT_NOT_CONNECTED) {
        DrvFilterLock(FILTER_LOCK_PACKET);
        client.cur_adapter = nullptr;
        if (numadapters == 0) {
            result = CTL_RESULT_NO_ADAPTER;
        } else if (!vmeminfo) {
            result = CTL_RESULT_NO_POOL;
        } else {
            ClientDisconnect(1);
        }
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        // The result is still "not connected" only if both an adapter and the pool were found;
        // otherwise it now holds the reason and no configuration is attempted.
        if (result == CLIENT_NOT_CONNECTED) {
            result = ClientInit(r->data);
            p_ProxyState = PROXY_STATE_NONE;
        }
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    // Cancels the caught SYN that code path SynRequest may have scheduled, whatever the outcome
    // above was.
    client.caught_syn_due = 0;
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    SetResult(r, result);
    return CTL_HEADER;
}

// ---- codes 5 to 10 and 31: the handshake
void MarkSynReply(Request* r) {
    // The dispatcher clears the status and the port fields before each operation, so only replies
    // marked here carry these values.
    r->rec[CTL_OFF_STATUS] = SYN_STATUS;
    StoreLE32(r->rec + CTL_OFF_PORTS, TPROT_PORT);
    StoreLE32(r->rec + CTL_OFF_PORTS_SECOND, SYN_SECOND_WORD);
}

// The outcome goes into the record and the length into out, which starts at 0: a datagram that
// yields no answer gives a reply with an empty data area.
int32_t HandshakeDatagram(Request* r, bool check_only) {
    uint32_t out = 0;
    const int32_t result = check_only ? ClientTreatSynPacket(r->data, r->n, &out, 1)
                                      : ClientTreatSynPacketIn(r->data, r->n, r->cap, &out);
    SetResult(r, result);
    return Reply(r, out);
}

int32_t SynRequest(Request* r, bool caught) {
    const int32_t result = ClientMakeSynRq(r->rec, r->n, r->cap, caught ? 1 : 0);
    // A negative value goes straight back as the dispatcher's error, and the record's result is
    // not written.
    if (result < 0) {
        return result;
    }
    // ClientMakeSynRq works on the whole record and leaves the datagram's length in its datalen
    // field, so it is read back from there.
    const uint32_t len = LoadLE32(r->rec + CTL_OFF_DATALEN);
    if (caught) {
        // Copy, length and due tick change under one lock, so the packet path cannot see a new
        // tick with an old datagram.
        PacketLock lock;
        kmemcpy(client.caught_syn, r->data, len);
        client.caught_syn_len = len;
        client.caught_syn_due = static_cast<uint32_t>(curtick) + CLIENT_CAUGHT_SYN_TICKS;
    }
    MarkSynReply(r);
    SetResult(r, result);
    return static_cast<int32_t>(CTL_HEADER + len);
}

int32_t SynOk(Request* r) {
    // The value has three meanings: negative is an error returned as it is, 0 means no datagram
    // was built and is told in the record's result, and a positive value is the length of the
    // reply.
    const int32_t result = ClientMakeSynOk(r->data, r->cap);
    if (result < 0) {
        return result;
    }
    if (result == 0) {
        SetResult(r, CTL_UNHANDLED);
        return CTL_HEADER;
    }
    MarkSynReply(r);
    return Reply(r, static_cast<uint32_t>(result));
}

int32_t ConnectKeys(Request* r) {
    const int32_t result = ClientSetConnectKeys(r->data, r->cap);
    if (result < 0) {
        return result;
    }
    if (result == 0) {
        SetResult(r, CTL_UNHANDLED);
        return CTL_HEADER;
    }
    if (r->cap < CTLD_KEYS_REPLY) {
        return CTL_NO_ROOM;
    }
    PacketLock lock;
    // On success the reply is a short piece of the gateway's dynamic configuration, beginning at
    // the filter mode.
    kmemcpy(r->data, client.dyncfg + DYNCFG_FILTER_MODE, CTLD_KEYS_REPLY);
    return Reply(r, CTLD_KEYS_REPLY);
}

int32_t MasterKey(Request* r) {
    const int32_t result = CreatePKIMasterKey(r->data, r->n);
    SetResult(r, result);
    // The result serves both as the record's result and as the return value, unlike most
    // operations, which return a length.
    return result;
}

int32_t AuxInfo(Request* r) {
    if (r->n != SYN_AUX_INFO_LEN) {
        return CTL_BAD_REQUEST;
    }
    SetResult(r, ClientStoreAuxInfo(r->data));
    return CTL_HEADER;
}

// ---- codes 18, 19, 20: proxy settings
int32_t TcpProxy(Request* r) {
    // The length is tested first, so the type is read only when it lies within the request.
    if (r->n < PROXY_TCP_REQUEST || LoadLE32(r->data + CTLD_TCPP_TYPE) > PROXY_TYPE_LAST) {
        return CTL_OUT_OF_RANGE;
    }
    PacketLock lock;
    const uint32_t flags = LoadLE32(r->data + CTLD_TCPP_FLAGS);
    const uint32_t type = LoadLE32(r->data + CTLD_TCPP_TYPE);
    proxifynotstdftpport = flags & 1;
    // Type 0 turns the proxy off but leaves the stored address and port alone. Other types store
    // the whole set under one lock, so the packet path does not see a new address with an old
    // port.
    if (type == 0) {
        client.state = CLIENT_STATE_WAIT_SYNRR;
        p_UseProxy = 0;
    } else {
        p_TCPProxyIP = LoadLE32(r->data + CTLD_TCPP_ADDR);
        p_TCPProxyPort = LoadLE16(r->data + CTLD_TCPP_PORT);
        p_ProxyState = PROXY_STATE_TCP;
        client.state = CLIENT_STATE_SYN_BUILT;
        p_UseProxy = 1;
        p_ProxyType = type;
        p_ProxyFlags = flags;
    }
    return CTL_HEADER;
}

int32_t UdpProxy(Request* r) {
    // The lock is taken before the length test because a request that is too short also changes
    // shared state: it switches the proxy off.
    PacketLock lock;
    if (r->n < PROXY_UDP_REQUEST) {
        p_UseProxy = 0;
        return CTL_OUT_OF_RANGE;
    }
    p_UDPMyIP = LoadLE32(r->data + CTLD_UDPP_MY_ADDR);
    p_UDPProxyIP = LoadLE32(r->data + CTLD_UDPP_PROXY_ADDR);
    p_UDPMyPort = LoadLE16(r->data + CTLD_UDPP_MY_PORT);
    p_UDPProxyPort = LoadLE16(r->data + CTLD_UDPP_PROXY_PORT);
    p_ProxyState = PROXY_STATE_UDP;
    p_UseProxy = 1;
    client.state = CLIENT_STATE_WAIT_SYNRR;
    return CTL_HEADER;
}

int32_t DropTcpProxy(Request* r) {
    PacketLock lock;
    // With no proxy in use there is nothing to drop, so the request succeeds even if it is too
    // short to name one.
    if (p_ProxyState == PROXY_STATE_NONE || !p_UseProxy) {
        p_UseProxy = 0;
        return CTL_HEADER;
    }
    if (r->n < PROXY_DROP_REQUEST) {
        return CTL_OUT_OF_RANGE;
    }
    // Address and port must both match the configured proxy. A request for another one succeeds
    // and changes nothing.
    if (LoadLE32(r->data + CTLD_DROP_ADDR) == p_TCPProxyIP &&
        LoadLE16(r->data + CTLD_DROP_PORT) == p_TCPProxyPort) {
        client.state = CLIENT_STATE_IDLE;
        p_TCPProxyIP = 0;
        p_TCPProxyPort = 0;
        p_ProxyState = PROXY_STATE_NONE;
        p_UseProxy = 0;
    }
    return CTL_HEADER;
}

// ---- codes 16, 17: local filter configuration
int32_t ReadLocalFilter(Request* r) {
    PacketLock lock;
    const uint32_t len = LCFGGetBlock(r->data, r->cap);
    return len ? Reply(r, len) : CTL_NO_ROOM;
}

int32_t WriteLocalFilter(Request* r) {
    // No packet lock is taken here. The buffer that an upload may need was allocated by
    // FilterGetInformation before the control lock and handed over as the spare.
    const uint32_t len = LCFGSetBlock(r->data, r->n);
    return len ? Reply(r, len) : CTL_NO_ROOM;
}

// ---- code 21: reset
int32_t Reset(Request* r) {
    (void)r;
    PacketLock lock;
    // An idle client has no session to reset, and without a pool the core is not fully up; both
    // are answered as unhandled.
    if (client.state == CLIENT_STATE_IDLE || !vmeminfo) {
        return CTL_UNHANDLED;
    }
    // A session that ends here leaves no key behind either.
    ClientWipeSessionKeys();
    // Unlike a disconnect, a reset sends no notice to the gateway and raises no event.
    client.state = CLIENT_STATE_IDLE;
    client.cur_adapter = nullptr;
    return CTL_HEADER;
}

// ---- code 30: open traffic blocked while not connected
int32_t BlockNet(Request* r) {
    if (r->n < CTLD_WORD) {
        return CTL_OUT_OF_RANGE;
    }
    PacketLock lock;
    cli_blocknet = LoadLE32(r->data);
    return CTL_HEADER;
}

// ---- code 40: the service's socket
int32_t SetSocket(Request* r) {
    PacketLock lock;
    const int32_t result = ClientSetSocket(r->data, r->cap);
    if (result < 0) {
        return result;
    }
    // This constant is the result stored after the socket was accepted; failure is told by the
    // negative return value instead. Code 43 stores the same result after its switch.
    SetResult(r, CTL_UNHANDLED);
    return CTL_HEADER;
}

// ---- code 43: local filter switch
int32_t LocalFilterSwitch(Request* r) {
    if (r->n < 1) {
        return CTL_OUT_OF_RANGE;
    }
    LCFGSetBlockOpen(r->data[0] != 0);
    SetResult(r, CTL_UNHANDLED);
    return CTL_HEADER;
}

// Runs with the control lock held. The value is either the length of the reply, header included,
// or an error code. Where two codes share an operation, the comparison with the code picks the
// variant.
int32_t Dispatch(uint32_t code, Request* r) {
    switch (code) {
        case FILTER_REQ_INFORMATION:
            return Information(r);
        case FILTER_REQ_STORED_CONFIG:
            return StoredConfiguration(r);
        case FILTER_REQ_ADDRESS_STATS:
            return AddressStatistics(r);
        case FILTER_REQ_CONFIGURE:
            return Configure(r);
        case FILTER_REQ_SYN_DATAGRAM:
        case FILTER_REQ_SYN_CHECK:
            return HandshakeDatagram(r, code == FILTER_REQ_SYN_CHECK);
        case FILTER_REQ_SYN_REQUEST:
        case FILTER_REQ_SYN_REQUEST_CAUGHT:
            return SynRequest(r, code == FILTER_REQ_SYN_REQUEST_CAUGHT);
        case FILTER_REQ_SYN_OK:
            return SynOk(r);
        case FILTER_REQ_CONNECT_KEYS:
            return ConnectKeys(r);
        case FILTER_REQ_DISCONNECT:
            return Disconnect(r);
        case FILTER_REQ_UPDATE_ANSWER:
            return PendingUpdateAnswer(r);
        case FILTER_REQ_DYNAMIC_ADDRESSES:
            return DynamicAddressList(r);
        case FILTER_REQ_CONNECTION_PARAMS:
            return ConnectionParameters(r);
        case FILTER_REQ_READ_LOCAL_FILTER:
            return ReadLocalFilter(r);
        case FILTER_REQ_WRITE_LOCAL_FILTER:
            return WriteLocalFilter(r);
        case FILTER_REQ_TCP_PROXY:
            return TcpProxy(r);
        case FILTER_REQ_UDP_PROXY:
            return UdpProxy(r);
        case FILTER_REQ_DROP_TCP_PROXY:
            return DropTcpProxy(r);
        case FILTER_REQ_RESET:
            return Reset(r);
        case FILTER_REQ_NOTHING:
            return CTL_HEADER;
        case FILTER_REQ_AUX_INFO:
            return AuxInfo(r);
        case FILTER_REQ_RESEED:
            return Reseed(r);
        case FILTER_REQ_MODE_FLAGS:
            return ModeFlags(r);
        case FILTER_REQ_UNFILLED_BLOCK:
            return Block(r, client.block28, sizeof(client.block28));
        case FILTER_REQ_UNFILLED_SHORT_BLOCK:
            return Block(r, client.block29, sizeof(client.block29));
        case FILTER_REQ_BLOCK_NET:
            return BlockNet(r);
        case FILTER_REQ_MASTER_KEY:
            return MasterKey(r);
        case FILTER_REQ_NEXT_SYN_COUNTER:
            return NextSynCounter(r);
        case FILTER_REQ_ACCESS_LEVEL:
            return AccessLevel(r);
        case FILTER_REQ_CRYPTO_MODE:
            return CryptoMode(r);
        case FILTER_REQ_TUNNEL_GROUP:
            return TunnelGroup(r);
        case FILTER_REQ_GATEWAY_VALUE:
            return GatewayValue36(r);
        case FILTER_REQ_MAGMA:
            return MagmaProtection(r);
        case FILTER_REQ_ALLOWED_HOSTS:
            return AllowedHosts(r);
        case FILTER_REQ_AUTH_MODE:
            return AuthMode(r);
        case FILTER_REQ_SET_SOCKET:
            return SetSocket(r);
        case FILTER_REQ_OUT_OF_BAND:
            return PendingOutOfBand(r);
        case FILTER_REQ_SERVER_TEXT:
            return ServerText(r);
        case FILTER_REQ_LOCAL_FILTER_SWITCH:
            return LocalFilterSwitch(r);
        case FILTER_REQ_ALLOWED_ADDRESSES:
            return AllowedAddresses(r);
        case FILTER_REQ_UNREAD_WORD:
            return StoreWord45(r);
        case FILTER_REQ_UPDATE_SERVERS:
            return UpdateServers(r);
        case FILTER_REQ_SESSION_REASON:
            return SessionReason(r);
        case FILTER_REQ_FIREWALL_COUNTERS:
            return FirewallCounters(r);
        case FILTER_REQ_FIREWALL_PARAMS:
            return FirewallParameters(r);
        default:
            // 4 and 12 are not handled; codes above 47 are unknown.
            return CTL_UNHANDLED;
    }
}

}  // namespace

extern "C" {

UpdateWaitAnswer updwaitans;
// Names are blocks from the pool, owned by this table until ReleaseNames frees them or
// FilterControlForget drops them.
char* allowed_hosts[CTL_ALLOWED_HOSTS];
// The first 0 ends the table, so it has to stay filled from the front.
uint32_t allowed_ips[CTL_ALLOWED_IPS];
const char driverversionstr[] = "1.0 Oct 22 2026 15:05:24";

void CopyStr(char* dst, const char* src, uint32_t size) {
    if (!dst || size == 0) {
        return;
    }
    uint32_t i = 0;
    if (src) {
        // Stops one byte short of size, and the fill after it writes the terminator and clears the
        // rest, so the result is terminated even when cut: with size 4, "abcdef" becomes "abc". A
        // null source gives all zeros.
        for (; i + 1 < size && src[i] != '\0'; ++i) {
            dst[i] = src[i];
        }
    }
    kmemset(dst + i, 0, size - i);
}

int32_t AllowedIPsContains(uint32_t address) {
    // Address 0 marks an empty slot and therefore cannot count as allowed.
    if (address == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < CTL_ALLOWED_IPS && allowed_ips[i] != 0; ++i) {
        if (allowed_ips[i] == address) {
            return 1;
        }
    }
    return 0;
}

// Gives the number of addresses newly entered. Zeros, duplicates and those that no longer fit are
// not counted, so a value below count is not a failure. It takes no lock itself.
int32_t AppendAllowedIPs(const uint32_t* addresses, int32_t count) {
    if (count < 0 || (!addresses && count > 0)) {
        return -1;
    }
    int32_t entered = 0;
    for (int32_t i = 0; i < count; ++i) {
        entered += EnterAddress(addresses[i]);
    }
    return entered;
}

int32_t SetAllowedIPs(const uint32_t* addresses, int32_t count) {
    // The arguments are checked before the table is cleared, so a bad call leaves the old
    // addresses in place.
    if (count < 0 || (!addresses && count > 0)) {
        return -1;
    }
    kmemset(allowed_ips, 0, sizeof(allowed_ips));
    return AppendAllowedIPs(addresses, count);
}

// FilterStop calls this under filter lock 0 before it releases the pool, so that no pointer into
// the pool is left in the tables.
void FilterControlForget(void) {
    // The pool is going: its blocks are forgotten, not freed one by one.
    kmemset(allowed_hosts, 0, sizeof(allowed_hosts));
    kmemset(allowed_ips, 0, sizeof(allowed_ips));
    kmemset(&updwaitans, 0, sizeof(updwaitans));
}

int32_t FilterGetInformation_nolock(uint32_t code, void* record, uint32_t length) {
    if (!Started()) {
        return CTL_UNHANDLED;
    }
    // The length is checked before the header is read, and it also keeps the subtraction for cap
    // below from wrapping.
    if (!record || length < CTL_HEADER) {
        return CTL_BAD_REQUEST;
    }
    uint8_t* rec = static_cast<uint8_t*>(record);
    if (LoadLE16(rec + CTL_OFF_MAGIC) != CTL_MAGIC) {
        return CTL_BAD_MAGIC;
    }
    Request r;
    r.rec = rec;
    r.data = rec + CTL_HEADER;
    r.cap = length - CTL_HEADER;
    r.datalen = LoadLE32(rec + CTL_OFF_DATALEN);
    // With room for 100 data bytes and a stated length of 500, n becomes 100.
    r.n = r.datalen < r.cap ? r.datalen : r.cap;
    rec[CTL_OFF_STATUS] = 0;
    // The request's datalen has been read by now; the clearing keeps values of an earlier call
    // from showing up in this reply.
    kmemset(rec + CTL_OFF_PORTS, 0, CTL_HEADER - CTL_OFF_PORTS);

    const int32_t result = code > FILTER_IOCTL_LAST ? CTL_UNHANDLED : Dispatch(code, &r);

    // The operation may have written into the record, so the magic is checked again before the
    // state is stored. The state is read after the operation and so shows what it left behind.
    if (LoadLE16(rec + CTL_OFF_MAGIC) == CTL_MAGIC) {
        DrvFilterLock(FILTER_LOCK_PACKET);
        rec[CTL_OFF_STATE] = client.state;
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    }
    return result;
}

int32_t FilterGetInformation(uint32_t code, void* record, uint32_t length) {
    if (!Started()) {
        return CTL_UNHANDLED;
    }
    // An upload that a write request starts gets its buffer now, before the
    // control lock: nothing large is allocated under a spin lock.
    uint8_t* spare = nullptr;
    uint32_t spare_size = 0;
    if (code == FILTER_REQ_WRITE_LOCAL_FILTER && record && length >= CTL_HEADER) {
        const uint8_t* rec = static_cast<const uint8_t*>(record);
        const uint32_t cap = length - CTL_HEADER;
        const uint32_t datalen = LoadLE32(rec + CTL_OFF_DATALEN);
        // The same limit as for n in the dispatcher, so the size is judged from bytes that lie
        // within the record.
        spare_size = LCFGUploadSize(rec + CTL_HEADER, datalen < cap ? datalen : cap);
        spare = static_cast<uint8_t*>(DrvMemAlloc(spare_size));
    }
    DrvFilterLock(FILTER_LOCK_CONTROL);
    if (spare) {
        LCFGGiveSpare(spare, spare_size);
    }
    const int32_t result = FilterGetInformation_nolock(code, record, length);
    // Takes back whatever the operation did not use. This happens after each request, so no spare
    // stays behind for a later one, and the buffer is freed only after the lock is released.
    uint8_t* unused = LCFGTakeSpare();
    DrvFilterUnLock(FILTER_LOCK_CONTROL);
    DrvFreeMem(unused);
    return result;
}

}  // extern "C"
