// Firewall session table: sessions in blocks of 128 with per-block free and
// close-by-timeout lists, a hash table of 4096 chains, the expiry sweep, the
// firewall tick with the armed reset of tunnel sessions, and the frames the
// reject functions send. The per-protocol checks that fill it are fw_ip's.
#include "firewall.h"

#include "Device.h"
#include "Drv_Stub.h"
#include "cli_filt.h"
#include "cli_ip.h"
#include "cli_vmem.h"
#include "fw_ip.h"

namespace {

// k must lie between 1 and 31: with 0 the right shift would be by 32 bits, which C++ leaves
// undefined for a 32-bit value.
uint32_t Rol(uint32_t x, uint32_t k) {
    return (x << k) | (x >> (32 - k));
}

// A null pointer counts as a zero address, so callers can use one test for "no address known".
bool ZeroMac(const uint8_t* mac) {
    if (!mac) {
        return true;
    }
    for (int i = 0; i < 6; ++i) {
        if (mac[i] != 0) {
            return false;
        }
    }
    return true;
}

// Source and destination seen from the local host.
struct Normalised {
    // The addresses are borrowed from the caller's frame and may be null; they are copied into a
    // session, never kept as pointers.
    const uint8_t* local_mac;
    const uint8_t* remote_mac;
    uint32_t local_ip;
    uint32_t remote_ip;
};

// A nonzero direction means outgoing, so the source is the local side. Both directions of one
// conversation therefore give the same local and remote pair, and so the same hash chain.
Normalised Normalise(const uint8_t* src_mac, const uint8_t* dst_mac, uint32_t src_ip,
                     uint32_t dst_ip, int32_t direction) {
    if (direction) {
        return Normalised{src_mac, dst_mac, src_ip, dst_ip};
    }
    return Normalised{dst_mac, src_mac, dst_ip, src_ip};
}

uint32_t BlockCount() {
    uint32_t n = 0;
    for (SessionBlock* b = sessionblocksbuffer; b; b = b->next) {
        ++n;
    }
    return n;
}

// The new block belongs to no list yet; the caller links it. While a session is free, its
// hash_next and hash_prev fields serve as the block's free list.
SessionBlock* NewBlock() {
    auto* b = static_cast<SessionBlock*>(DrvMemAlloc(sizeof(SessionBlock)));
    if (!b) {
        return nullptr;
    }
    kmemset(b, 0, sizeof(*b));
    for (uint32_t i = 0; i < FW_BLOCK_SESSIONS; ++i) {
        FirewallSession* s = &b->sessions[i];
        s->block = b;
        s->hash_next = i + 1 < FW_BLOCK_SESSIONS ? &b->sessions[i + 1] : nullptr;
        s->hash_prev = i > 0 ? &b->sessions[i - 1] : nullptr;
    }
    b->free_head = &b->sessions[0];
    return b;
}

// Sessions vanish without any reject being sent. The hash heads must be cleared as well, because
// they would otherwise point into freed memory.
void FreeAllBlocks() {
    SessionBlock* b = sessionblocksbuffer;
    while (b) {
        SessionBlock* next = b->next;
        DrvFreeMem(b);
        b = next;
    }
    sessionblocksbuffer = nullptr;
    kmemset(fw_harray, 0, sizeof(fw_harray));
}

SessionBlock* BlockOf(FirewallSession* s) {
    return static_cast<SessionBlock*>(s->block);
}

// Takes a session off its block's timeout list and clears its timeout fields; on a session that is
// not listed it only clears the fields.
void Unclose(FirewallSession* s) {
    SessionBlock* b = BlockOf(s);
    // There is no separate flag for being listed: a nonzero tick or being the list's head marks
    // it.
    if (s->close_tick != 0 || b->close_head == s) {
        if (s->close_prev) {
            s->close_prev->close_next = s->close_next;
        } else if (b->close_head == s) {
            b->close_head = s->close_next;
        }
        if (s->close_next) {
            s->close_next->close_prev = s->close_prev;
        }
    }
    s->close_prev = nullptr;
    s->close_next = nullptr;
    s->close_tick = 0;
    s->reject_on_close = 0;
}

// Takes a session out of everything and back to its block's free list.
bool Remove(FirewallSession* s) {
    // The chain is searched for s itself before anything is changed, so a record that is already
    // free is refused and not put on the free list twice.
    FirewallSession** head = &fw_harray[FIREWALL_Hash(s->local_ip, s->remote_ip, s->protocol)];
    FirewallSession* c = *head;
    while (c && c != s) {
        c = c->hash_next;
    }
    if (!c) {
        return false;
    }
    // This must come before the record is zeroed, since it needs the timeout links and the block
    // pointer.
    Unclose(s);
    if (s->hash_prev) {
        s->hash_prev->hash_next = s->hash_next;
    } else {
        *head = s->hash_next;
    }
    if (s->hash_next) {
        s->hash_next->hash_prev = s->hash_prev;
    }
    SessionBlock* b = BlockOf(s);
    // Zeroing also wipes the block pointer, which is set again at once because a free record must
    // still know its block.
    kmemset(s, 0, sizeof(*s));
    s->block = b;
    s->hash_next = b->free_head;
    if (b->free_head) {
        b->free_head->hash_prev = s;
    }
    b->free_head = s;
    --b->count;
    return true;
}

// The reject callback runs for a session without a pending timeout, and for one whose timeout was
// set with reject 1. A timeout set with reject 0 ends silently. The callback comes first because
// Remove zeroes the record it is given.
void Close(FirewallSession* s) {
    if (s->reject && (s->reject_on_close == 1 || s->close_tick == 0)) {
        s->reject(s);
    }
    if (firewallenabled) {
        Remove(s);
    }
}

// Runs `action` on every session of the table that `pick` selects; the
// table may change under the walk (closing removes), so each bucket chain is
// walked with its next link taken first.
template <typename Pick, typename Action>
void ForEach(Pick pick, Action action) {
    for (uint32_t i = 0; i < FW_BUCKETS; ++i) {
        FirewallSession* s = fw_harray[i];
        while (s) {
            FirewallSession* next = s->hash_next;
            if (pick(s)) {
                action(s);
            }
            s = next;
        }
    }
}

bool KindMatches(const FirewallSession* s, uint8_t kind) {
    return kind == FW_KIND_ANY || s->kind == kind;
}

// A null adapter selects every session, whatever exclude says. Otherwise exclude turns the test
// round, to all sessions except those of this adapter.
bool AdapterMatches(const FirewallSession* s, FilterAdapter* adapter, int32_t exclude) {
    if (!adapter) {
        return true;
    }
    return exclude ? s->adapter != adapter : s->adapter == adapter;
}

// `opened` is compared with opened_outgoing: 0 picks incoming sessions, 1 outgoing ones, and a
// negative value both.
void RejectWhere(FilterAdapter* adapter, int32_t exclude, uint8_t kind, int32_t opened) {
    if (!firewallenabled) {
        return;
    }
    ForEach(
        [&](FirewallSession* s) {
            return KindMatches(s, kind) && AdapterMatches(s, adapter, exclude) &&
                   (opened < 0 || s->opened_outgoing == opened);
        },
        [](FirewallSession* s) { Close(s); });
    // Blocks are freed only after the walk, because the next session the walk has already taken
    // could lie in a freed block.
    FIREWALL_CheckEmptyBlocks();
}

// 7/8 of a counter pair once its byte count passed 2^24.
void Scale(uint64_t* bytes, uint64_t* time) {
    // Both counters shrink by the same factor, so their ratio stays about the same while older
    // traffic loses weight. For example 16777224 bytes become 8388612 + 4194306 + 2097153 =
    // 14680071.
    if (*bytes > 0x1000000u) {
        *bytes = *bytes / 2 + *bytes / 4 + *bytes / 8;
        *time = *time / 2 + *time / 4 + *time / 8;
    }
}

// Bytes per 2^20 units of time. With a time of 5242880 the divisor is 5, so 1000000 bytes give
// 200000. Less than one full unit gives 0 instead of a division by zero.
uint32_t Throughput(uint64_t bytes, uint64_t time) {
    const uint32_t divisor = static_cast<uint32_t>(time >> 20);
    return divisor ? static_cast<uint32_t>(bytes) / divisor : 0;
}

// The pointer is looked up in the adapter list and its state read only when found, so a pointer to
// an adapter that has left the list is compared but not followed.
bool AdapterReady(FilterAdapter* adapter) {
    for (FilterAdapter* a = firstadapter; a; a = a->next) {
        if (a == adapter) {
            return a->ad_filterstate == AD_STATE_READY;
        }
    }
    return false;
}

}  // namespace

extern "C" {

int32_t firewallenabled = 1;
FirewallSession* fw_harray[FW_BUCKETS];
SessionBlock* sessionblocksbuffer;
// Advanced by FIREWALL_Timer; session timeouts are stored as absolute values of this counter.
uint64_t fw_curtick;
// The tick at which FIREWALL_CheckPacket last ran the expiry sweep.
uint64_t fw_curtick_old;
uint64_t fw_tcp_vpn_close_on_disconnect_tick;
// Running totals that FIREWALL_AddStat scales down as they grow, so they are weights for a
// throughput figure and not lifetime counts.
uint64_t fw_datalen, fw_worktime, fw_TUNdatalen, fw_TUNworktime;

// The mixing steps are the final mix of Bob Jenkins' lookup3 hash. The two addresses enter in
// different places, so swapping them generally changes the result; callers must pass them already
// normalised to local and remote.
uint32_t FIREWALL_Hash(uint32_t local_ip, uint32_t remote_ip, uint8_t protocol) {
    // The protocol number is put in both halves of the word, so 6 becomes 0x00060006; protocol 0
    // gets a fixed value of its own.
    const uint32_t p = protocol ? (protocol | static_cast<uint32_t>(protocol) << 16) : 0x01000100u;
    uint32_t a = local_ip + 0xDEADBEEFu;
    uint32_t b = remote_ip + 0xDEADBEEFu;
    uint32_t c = p + 0xDEADBEEFu;
    c ^= b;
    c -= Rol(b, 14);
    a ^= c;
    a -= Rol(c, 11);
    b ^= a;
    b -= Rol(a, 25);
    c ^= b;
    c -= Rol(b, 16);
    a ^= c;
    a -= Rol(c, 4);
    b ^= a;
    b -= Rol(a, 14);
    c ^= b;
    c -= Rol(b, 24);
    // The mask yields a valid index only because the number of buckets is a power of two.
    return c & (FW_BUCKETS - 1);
}

// Returns 0 on success and 1 when the first block cannot be allocated. Any blocks from an earlier
// run are freed first.
int32_t FIREWALL_Initialize(void) {
    fw_curtick = 0;
    fw_curtick_old = 0;
    FreeAllBlocks();
    sessionblocksbuffer = NewBlock();
    return sessionblocksbuffer ? 0 : 1;
}

void FIREWALL_DeInitialize(void) {
    FreeAllBlocks();
}

int32_t FIREWALL_Enable(int32_t enable) {
    const int32_t previous = firewallenabled;
    firewallenabled = enable;
    // Going from disabled to enabled starts with an empty table, since sessions kept from before
    // were not updated in between. Disabling leaves the table as it is.
    if (enable && !previous) {
        FIREWALL_RemoveAllSessions(FW_KIND_ANY);
    }
    return previous;
}

// Finds the session for a packet of either direction. The key is compared with the first key_len
// bytes of the protocol area; with a null key, addresses and protocol alone decide. A hit changes
// the table: the session moves to the front of its chain and its hardware addresses are refreshed.
FirewallSession* FIREWALL_FindSession(const uint8_t* src_mac, const uint8_t* dst_mac,
                                      uint32_t src_ip, uint32_t dst_ip, uint8_t protocol,
                                      const uint8_t* key, uint32_t key_len, int32_t direction) {
    if (!firewallenabled || (key && key_len > FW_KEY_MAX)) {
        return nullptr;
    }
    const Normalised n = Normalise(src_mac, dst_mac, src_ip, dst_ip, direction);
    FirewallSession** head = &fw_harray[FIREWALL_Hash(n.local_ip, n.remote_ip, protocol)];
    for (FirewallSession* s = *head; s; s = s->hash_next) {
        if (s->local_ip != n.local_ip || s->remote_ip != n.remote_ip || s->protocol != protocol) {
            continue;
        }
        bool same = true;
        for (uint32_t i = 0; key && i < key_len; ++i) {
            if (s->proto_area[i] != key[i]) {
                same = false;
                break;
            }
        }
        if (!same) {
            continue;
        }
        // Moving the session to the front keeps busy ones quick to find. As it is not the head,
        // its hash_prev is not null here.
        if (s != *head) {
            s->hash_prev->hash_next = s->hash_next;
            if (s->hash_next) {
                s->hash_next->hash_prev = s->hash_prev;
            }
            s->hash_prev = nullptr;
            s->hash_next = *head;
            (*head)->hash_prev = s;
            *head = s;
        }
        // A missing or all-zero address must not overwrite one learned from an earlier packet.
        if (!ZeroMac(n.local_mac)) {
            kmemcpy(s->local_mac, n.local_mac, ETH_ADDR_LEN);
        }
        if (!ZeroMac(n.remote_mac)) {
            kmemcpy(s->remote_mac, n.remote_mac, ETH_ADDR_LEN);
        }
        return s;
    }
    return nullptr;
}

// Takes a free record, fills it and puts it at the front of its hash chain. Duplicates are not
// looked for, so a caller that wants one session per key must search first. The new session has no
// timeout until FIREWALL_AddForCloseByTimeout gives it one. Returns null when disabled, when the
// key is too long or when no record can be had.
FirewallSession* FIREWALL_AddNewSession(uint8_t kind, FilterAdapter* adapter,
                                        const uint8_t* src_mac, const uint8_t* dst_mac,
                                        uint32_t src_ip, uint32_t dst_ip, uint8_t protocol,
                                        const uint8_t* key, uint32_t key_len,
                                        FirewallRejectFunction reject, int32_t direction) {
    if (!firewallenabled || (key && key_len > FW_KEY_MAX)) {
        return nullptr;
    }
    if (!sessionblocksbuffer && !(sessionblocksbuffer = NewBlock())) {
        return nullptr;
    }
    SessionBlock* block = nullptr;
    SessionBlock* last = nullptr;
    uint32_t blocks = 0;
    // The first block with a free record is used, which fills early blocks first and lets later
    // ones run empty; the last block is kept for appending.
    for (SessionBlock* b = sessionblocksbuffer; b; b = b->next) {
        ++blocks;
        last = b;
        if (!block && b->free_head) {
            block = b;
        }
    }
    if (!block && blocks < FW_MAX_BLOCKS) {
        block = NewBlock();
        if (!block) {
            return nullptr;
        }
        block->prev = last;
        last->next = block;
    }
    if (!block) {
        // Full: the soonest-due sessions of every block make room.
        SessionBlock* candidate = nullptr;
        // Only sessions with a timeout are on these lists, so one without a timeout is never
        // evicted here. Closing follows the same rule as elsewhere and may send a reject.
        for (SessionBlock* b = sessionblocksbuffer; b; b = b->next) {
            for (uint32_t i = 0; i < FW_EVICT_PER_BLOCK && b->close_head; ++i) {
                Close(b->close_head);
            }
            // Each list is in order of due tick, so comparing the heads is enough to find the
            // soonest-due session of all blocks.
            if (b->close_head &&
                (!candidate || b->close_head->close_tick < candidate->close_head->close_tick)) {
                candidate = b;
            }
        }
        if (!candidate) {
            return nullptr;
        }
        // The closed session's record returns to its own block's free list, so that block is the
        // one to allocate from.
        Close(candidate->close_head);
        block = candidate;
        // Close removes a session only while the firewall is enabled, so a free record is checked
        // for and not assumed.
        if (!block->free_head) {
            return nullptr;
        }
    }

    FirewallSession* s = block->free_head;
    block->free_head = s->hash_next;
    if (block->free_head) {
        block->free_head->hash_prev = nullptr;
    }
    // The record still carries its free-list link; zeroing clears that and leaves the rest of the
    // protocol area zero behind a short key.
    kmemset(s, 0, sizeof(*s));
    s->block = block;
    if (key && key_len) {
        kmemcpy(s->proto_area, key, key_len);
    }
    const Normalised n = Normalise(src_mac, dst_mac, src_ip, dst_ip, direction);
    if (n.local_mac) {
        kmemcpy(s->local_mac, n.local_mac, ETH_ADDR_LEN);
    }
    if (n.remote_mac) {
        kmemcpy(s->remote_mac, n.remote_mac, ETH_ADDR_LEN);
    }
    s->local_ip = n.local_ip;
    s->remote_ip = n.remote_ip;
    s->protocol = protocol;
    // Stored as exactly 0 or 1, because the reject functions compare it for equality.
    s->opened_outgoing = direction ? 1 : 0;
    s->kind = kind;
    s->adapter = adapter;
    s->reject = reject;
    FirewallSession** head = &fw_harray[FIREWALL_Hash(s->local_ip, s->remote_ip, protocol)];
    s->hash_next = *head;
    if (*head) {
        (*head)->hash_prev = s;
    }
    *head = s;
    ++block->count;
    return s;
}

// Sets or moves a session's timeout to `ticks` from now, keeping the block's list in ascending
// order of due tick. Returns 1 when disabled, for a null session or for zero ticks. A `reject` of
// 1 makes the expiry call the session's reject function.
int32_t FIREWALL_AddForCloseByTimeout(FirewallSession* s, uint64_t ticks, uint8_t reject) {
    if (!firewallenabled || !s || ticks == 0) {
        return 1;
    }
    SessionBlock* b = BlockOf(s);
    const uint64_t t = fw_curtick + ticks;
    const bool listed = s->close_tick != 0 || b->close_head == s;
    // When the new tick still fits between its neighbours the session stays where it is. At tick
    // 100 with neighbours due at 120 and 140, 30 ticks give 130 and only the fields change; 50
    // ticks give 150, so it must be unlinked and inserted again.
    if (listed && (!s->close_prev || s->close_prev->close_tick <= t) &&
        (!s->close_next || s->close_next->close_tick >= t)) {
        s->close_tick = t;
        s->reject_on_close = reject;
        return 0;
    }
    if (listed) {
        Unclose(s);
    }
    FirewallSession* after = nullptr;
    // The walk passes entries with an equal tick, so sessions due together are closed in the order
    // they were added.
    for (FirewallSession* c = b->close_head; c && c->close_tick <= t; c = c->close_next) {
        after = c;
    }
    s->close_prev = after;
    s->close_next = after ? after->close_next : b->close_head;
    if (s->close_next) {
        s->close_next->close_prev = s;
    }
    if (after) {
        after->close_next = s;
    } else {
        b->close_head = s;
    }
    // Set only now, because Unclose above resets both fields.
    s->close_tick = t;
    s->reject_on_close = reject;
    return 0;
}

// The session stays in the table but no longer expires, until a new timeout is set.
int32_t FIREWALL_DeleteFromCloseByTimeout(FirewallSession* s) {
    if (!firewallenabled || !s) {
        return 1;
    }
    Unclose(s);
    return 0;
}

// Removes without calling the reject function; returns 1 also when the session is not in the
// table.
int32_t FIREWALL_RemoveSession(FirewallSession* s) {
    if (!firewallenabled || !s) {
        return 1;
    }
    return Remove(s) ? 0 : 1;
}

// Ends the session through Close, so the reject function is called under the rule given there.
int32_t FIREWALL_RejectSession(FirewallSession* s) {
    if (!firewallenabled || !s) {
        return 1;
    }
    Close(s);
    return 0;
}

void FIREWALL_CheckForClosedSessionsByTimeout(void) {
    if (!firewallenabled) {
        return;
    }
    uint32_t blocks = BlockCount();
    for (SessionBlock* b = sessionblocksbuffer; b;) {
        // The list is ordered by due tick, so the first entry that lies in the future ends the
        // work for this block.
        while (b->close_head && b->close_head->close_tick <= fw_curtick) {
            Close(b->close_head);
        }
        b = b->next;
        const uint32_t now = BlockCount();
        // A changed block count means the list was altered while sessions were being closed, so
        // the walk starts over from the first block.
        if (now != blocks) {
            blocks = now;
            b = sessionblocksbuffer;
        }
    }
    FIREWALL_CheckEmptyBlocks();
}

// Frees at most one empty block per call, and never the first, which heads the list. An empty
// block has no session in the hash chains or on a timeout list, so unlinking it from the block
// list is enough.
void FIREWALL_CheckEmptyBlocks(void) {
    SessionBlock* first = sessionblocksbuffer;
    if (!first) {
        return;
    }
    SessionBlock* empty = nullptr;
    uint32_t blocks = 0;
    for (SessionBlock* b = first; b; b = b->next) {
        ++blocks;
        if (!empty && b != first && b->count == 0) {
            empty = b;
        }
    }
    // At least two blocks remain after freeing.
    if (!empty || blocks < 3) {
        return;
    }
    uint32_t spare = 0;
    for (SessionBlock* b = first; b; b = b->next) {
        if (b != empty) {
            spare += FW_BLOCK_SESSIONS - b->count;
        }
    }
    // The other blocks must have a full block's worth of free records, so that a small rise in
    // sessions does not allocate the block again at once. With 128 per block, counts of 100 and 60
    // leave 28 + 68 = 96 and the empty block stays; 60 and 60 leave 136 and it goes.
    if (spare < FW_BLOCK_SESSIONS) {
        return;
    }
    empty->prev->next = empty->next;
    if (empty->next) {
        empty->next->prev = empty->prev;
    }
    DrvFreeMem(empty);
}

// Returns 0 without a check when disabled or for a frame that is not IPv4, 1 for a null or too
// short frame, and otherwise the result of the fw_ip check.
int32_t FIREWALL_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame,
                             uint8_t* ip_data, uint32_t length, int32_t direction,
                             FirewallSession** session) {
    if (session) {
        *session = nullptr;
    }
    if (!firewallenabled) {
        return 0;
    }
    // Fifteen bytes are the 14-byte Ethernet header and at least one byte of payload, so the type
    // field can be read.
    if (!frame || length < 15) {
        return 1;
    }
    if (LoadBE16(frame + ETH_TYPE) != ETHERTYPE_IPV4) {
        return 0;
    }
    // The first packet after a tick change pays for the sweep; later ones in the same tick skip
    // it. It runs before the check so that the packet is not matched to an expired session.
    if (fw_curtick != fw_curtick_old) {
        fw_curtick_old = fw_curtick;
        FIREWALL_CheckForClosedSessionsByTimeout();
    }
    return FW_IP_CheckPacket(kind, adapter, frame, ip_data, length, direction, session);
}

// While the firewall is disabled the tick stands still, and pending timeouts with it. This
// function does not sweep; it only advances the tick and serves the armed tunnel reset.
void FIREWALL_Timer(void) {
    if (!firewallenabled) {
        return;
    }
    ++fw_curtick;
    const uint64_t armed = fw_tcp_vpn_close_on_disconnect_tick;
    if (armed != 0 && armed <= fw_curtick) {
        FIREWALL_RejectAllTcpVpnSessionsOnDisconnect();
        // Disarmed after firing, so each arming resets the tunnel sessions once.
        fw_tcp_vpn_close_on_disconnect_tick = 0;
    }
}

void FIREWALL_RemoveAllSessions(int32_t how) {
    const uint8_t kind = static_cast<uint8_t>(how);
    // This case works even while the firewall is disabled. It drops whole blocks instead of
    // walking the chains, then allocates a fresh first block.
    if (kind == FW_KIND_ANY) {
        FreeAllBlocks();
        sessionblocksbuffer = NewBlock();
        return;
    }
    if (!firewallenabled) {
        return;
    }
    ForEach([kind](FirewallSession* s) { return s->kind == kind; },
            [](FirewallSession* s) { Remove(s); });
    FIREWALL_CheckEmptyBlocks();
}

// Removes without rejects. Unlike in the reject functions, a null adapter is no wildcard here: it
// matches only sessions stored with a null adapter.
void FIREWALL_RemoveAllSessionsByAdapter(FilterAdapter* adapter, int32_t how) {
    if (!firewallenabled) {
        return;
    }
    const uint8_t kind = static_cast<uint8_t>(how);
    ForEach([=](FirewallSession* s) { return s->adapter == adapter && KindMatches(s, kind); },
            [](FirewallSession* s) { Remove(s); });
    FIREWALL_CheckEmptyBlocks();
}

// Incoming TCP sessions of the local kind are dropped silently; outgoing and tunnel sessions stay.
void FIREWALL_RemoveAllINTCPSessions(void) {
    if (!firewallenabled) {
        return;
    }
    ForEach(
        [](FirewallSession* s) {
            return s->protocol == IP_PROTO_TCP && s->opened_outgoing == 0 &&
                   s->kind == FW_KIND_LOCAL;
        },
        [](FirewallSession* s) { Remove(s); });
    FIREWALL_CheckEmptyBlocks();
}

void FIREWALL_RejectAllINSessions(FilterAdapter* adapter, int32_t exclude) {
    RejectWhere(adapter, exclude, FW_KIND_LOCAL, 0);
}

void FIREWALL_RejectAllOUTSessions(FilterAdapter* adapter, int32_t exclude, uint8_t kind) {
    RejectWhere(adapter, exclude, kind, 1);
}

void FIREWALL_RejectAllSessions(FilterAdapter* adapter, int32_t exclude, uint8_t kind) {
    RejectWhere(adapter, exclude, kind, -1);
}

// Removes every tunnel session, but only TCP ones get a reset first. The sessions' own reject
// functions are not used.
void FIREWALL_RejectAllTcpVpnSessionsOnDisconnect(void) {
    if (!firewallenabled) {
        return;
    }
    ForEach([](FirewallSession* s) { return s->kind == FW_KIND_TUNNEL; },
            [](FirewallSession* s) {
                if (s->protocol == IP_PROTO_TCP) {
                    FW_TCP_RejectVpnSessionOnDisconnect(s);
                }
                Remove(s);
            });
    FIREWALL_CheckEmptyBlocks();
}

// Returns the stored tick, or 0 when disarmed. Armed at tick 50, it stores 50; the next timer call
// raises the tick to 51 and finds it due.
uint64_t FIREWALL_EnableTcpVpnCloseOnDisconnect(int32_t enable) {
    // 0 means not armed: arming at tick 0 stores 1, due at the next tick all
    // the same.
    fw_tcp_vpn_close_on_disconnect_tick = enable ? (fw_curtick ? fw_curtick : 1) : 0;
    return fw_tcp_vpn_close_on_disconnect_tick;
}

// Tunnel traffic counts in both pairs, so the general figure includes it. Each pair is scaled on
// its own.
int32_t FIREWALL_AddStat(uint8_t kind, uint64_t time, uint64_t bytes, int32_t direction) {
    (void)direction;
    fw_datalen += bytes;
    fw_worktime += time;
    Scale(&fw_datalen, &fw_worktime);
    if (kind == FW_KIND_TUNNEL) {
        fw_TUNdatalen += bytes;
        fw_TUNworktime += time;
        Scale(&fw_TUNdatalen, &fw_TUNworktime);
    }
    return 0;
}

// Any result pointer may be null if the caller does not need that figure. The memory figure covers
// the session blocks and the hash table.
void FIREWALL_GetInformation(uint32_t* sessions, uint32_t* memory, uint32_t* throughput,
                             uint32_t* tunnel_throughput) {
    uint32_t count = 0;
    uint32_t blocks = 0;
    for (SessionBlock* b = sessionblocksbuffer; b; b = b->next) {
        count += b->count;
        ++blocks;
    }
    if (sessions) {
        *sessions = count;
    }
    if (memory) {
        *memory = blocks * FW_BLOCK_BYTES + FW_BUCKET_BYTES;
    }
    if (throughput) {
        *throughput = Throughput(fw_datalen, fw_worktime);
    }
    if (tunnel_throughput) {
        *tunnel_throughput = Throughput(fw_TUNdatalen, fw_TUNworktime);
    }
}

// Copies a finished Ethernet frame into a new buffer and queues it towards the network or the
// host. Returns 0 when handed on and 1 on failure; for the tunnel kind it returns 0 without
// sending anything.
int32_t FIREWALL_SendBuffer(uint8_t kind, FilterAdapter* adapter, const uint8_t* data,
                            uint32_t length, int32_t to_network) {
    if (!firewallenabled) {
        return 1;
    }
    if (kind == FW_KIND_TUNNEL) {
        return 0;
    }
    // The length limit keeps the frame length within its 16-bit field.
    if (!adapter || !data || !AdapterReady(adapter) || length > 0xFFFF) {
        return 1;
    }
    const uint32_t framelen = length < FW_MIN_FRAME ? FW_MIN_FRAME : length;
    auto* f = static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(framelen)));
    if (!f) {
        return 1;
    }
    f->next = nullptr;
    f->adapter = adapter;
    f->side = to_network ? PORT_SIDE_NETWORK : PORT_SIDE_HOST;
    f->hdrlen = ETH_HEADER_LEN;
    f->framelen = static_cast<uint16_t>(framelen);
    uint8_t* bytes = FrameBytes(f);
    kmemcpy(bytes, data, length);
    // Padding is zeroed so that old contents of the allocated memory do not go out with a short
    // frame.
    kmemset(bytes + length, 0, framelen - length);
    DrvSetFrameToSend_checkadapter(f);
    return 0;
}

}  // extern "C"
