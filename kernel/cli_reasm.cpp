// Reassembly of IPv4 fragments, one state per side: 15 slots, pieces kept in
// packet-pool buffers, the oldest slot evicted when room is short, slots aged
// on every tick.
#include "Device.h"
#include "cli_filt.h"
#include "cli_ip.h"
#include "cli_udp.h"
#include "cli_vmem.h"

namespace {

// A slot's life is its TTL times TTL_TICK_SCALE / TICKS_PER_HOUR_UNITS, about 18.2 ticks per TTL
// unit, so the cap of 10 gives at most 182 ticks.
enum : uint32_t {
    TTL_CAP = 10,
    TICKS_PER_HOUR_UNITS = 3600,
    TTL_TICK_SCALE = 65536,
    MAX_TOTAL_LENGTH = 65535,
};

// The bytes lie directly behind the piece's own struct in one pool buffer, so freeing the piece
// frees them too.
uint8_t* PieceBytes(ReasmPiece* piece) {
    return reinterpret_cast<uint8_t*>(piece + 1);
}

IPInfo* StateOf(const IPPacket* p) {
    return p && p->port ? p->port->ipstate : nullptr;
}

// Buffers go back to the pool only while vmeminfo is set; the slot's list is emptied either way.
void FreePieces(ReasmSlot* slot) {
    ReasmPiece* piece = slot->pieces;
    while (piece) {
        ReasmPiece* next = piece->next;
        if (vmeminfo) {
            MVFree(piece);
        }
        piece = next;
    }
    slot->pieces = nullptr;
}

// Frees an active slot with its pieces.
void FreeSlot(IPInfo* st, ReasmSlot* slot) {
    // The search also guards the free list: a slot that is not active is left alone, so it cannot
    // be linked there twice.
    ReasmSlot** link = &st->active;
    while (*link && *link != slot) {
        link = &(*link)->next;
    }
    if (!*link) {
        return;
    }
    *link = slot->next;
    FreePieces(slot);
    // Wiping the slot clears its next link as well, so a caller walking the active list must read
    // that link before the call.
    kmemset(slot, 0, sizeof(*slot));
    slot->next = st->free;
    st->free = slot;
}

// The oldest active slot other than `keep`, or null.
ReasmSlot* Oldest(IPInfo* st, const ReasmSlot* keep) {
    ReasmSlot* oldest = nullptr;
    for (ReasmSlot* s = st->active; s; s = s->next) {
        // The signed difference of the birth numbers keeps the order right when the counter wraps:
        // 0xFFFFFFFF still counts as older than 0.
        if (s != keep && (!oldest || static_cast<int32_t>(s->born - oldest->born) < 0)) {
            oldest = s;
        }
    }
    return oldest;
}

// A match moves to the front of the active list, so list order says nothing about age; Oldest
// compares birth numbers instead.
ReasmSlot* Lookup(IPInfo* st, const IPPacket* p) {
    ReasmSlot** link = &st->active;
    for (ReasmSlot* s = st->active; s; link = &s->next, s = s->next) {
        if (s->src == p->src_addr && s->dst == p->dst_addr && s->protocol == p->protocol &&
            s->id == p->ip_id && s->adapter == p->adapter) {
            *link = s->next;
            s->next = st->active;
            st->active = s;
            return s;
        }
    }
    return nullptr;
}

// A fresh slot for the fragment, evicting the oldest when none is free.
ReasmSlot* NewSlot(IPInfo* st, const IPPacket* p) {
    // One eviction already yields a free slot. With no active slot to evict, as after IPStop, the
    // result is null.
    for (uint32_t i = 0; !st->free && i < IP_REASM_EVICTIONS; ++i) {
        ReasmSlot* oldest = Oldest(st, nullptr);
        if (!oldest) {
            break;
        }
        FreeSlot(st, oldest);
    }
    ReasmSlot* s = st->free;
    if (!s) {
        return nullptr;
    }
    st->free = s->next;
    kmemset(s, 0, sizeof(*s));
    s->src = p->src_addr;
    s->dst = p->dst_addr;
    s->protocol = p->protocol;
    s->id = p->ip_id;
    s->adapter = p->adapter;
    uint32_t ttl = p->ip_header[IPV4_TTL];
    // A TTL of 0 counts as 1, which gives 1 * 65536 / 3600 = 18 ticks; 64 is cut to 10 and gives
    // 182.
    ttl = ttl == 0 ? 1 : ttl > TTL_CAP ? TTL_CAP : ttl;
    s->expiry = curtick + static_cast<int32_t>(ttl * TTL_TICK_SCALE / TICKS_PER_HOUR_UNITS);
    s->born = st->born++;
    s->next = st->active;
    st->active = s;
    return s;
}

// A pool buffer holding the fragment's bytes (with its header when it is the
// first); the oldest other slots are freed to make room.
ReasmPiece* StorePiece(IPInfo* st, ReasmSlot* slot, const IPPacket* p, uint32_t start) {
    // Only the fragment at offset 0 keeps its IP header, which becomes the header of the rebuilt
    // datagram. With a 20-byte header and 1480 payload bytes it stores 1500; a later fragment
    // stores its payload alone.
    const uint32_t header = start == 0 ? p->header_len : 0;
    const uint32_t bytes = header + p->payload_len;
    ReasmPiece* piece = static_cast<ReasmPiece*>(MVAlloc(sizeof(ReasmPiece) + bytes));
    for (uint32_t i = 0; !piece && i < IP_REASM_EVICTIONS; ++i) {
        // The slot being filled is exempt from eviction, since the caller still holds it and its
        // neighbouring pieces.
        ReasmSlot* oldest = Oldest(st, slot);
        if (!oldest) {
            break;
        }
        FreeSlot(st, oldest);
        piece = static_cast<ReasmPiece*>(MVAlloc(sizeof(ReasmPiece) + bytes));
    }
    if (!piece) {
        return nullptr;
    }
    piece->start = start;
    piece->end = start + p->payload_len;
    piece->header_len = header;
    kmemcpy(PieceBytes(piece), header ? p->ip_header : p->ip_header + p->header_len, bytes);
    return piece;
}

// Joins the stored pieces and the completing fragment (which belongs before
// `after`, or last) into defragpack; false when they do not join up.
bool Join(ReasmSlot* slot, IPPacket* p, uint32_t start, ReasmPiece* after) {
    uint8_t* ip = defragpack + p->link_len;
    const uint8_t* link = p->frame;
    uint32_t pos = 0;
    uint32_t hl = 0;
    ReasmPiece* piece = slot->pieces;
    bool current_done = false;
    for (;;) {
        const uint8_t* header;
        const uint8_t* payload;
        uint32_t piece_hl, s, e;
        // The completing fragment was never stored, so it is merged from the packet itself when
        // the walk reaches its place; a null `after` matches at the end of the list.
        if (!current_done && piece == after) {
            current_done = true;
            s = start;
            e = start + p->payload_len;
            piece_hl = start == 0 ? p->header_len : 0;
            header = p->ip_header;
            payload = p->ip_header + p->header_len;
        } else if (piece) {
            s = piece->start;
            e = piece->end;
            piece_hl = piece->header_len;
            header = PieceBytes(piece);
            payload = header + piece_hl;
            piece = piece->next;
        } else {
            break;
        }
        // Each piece must begin exactly where the last one ended, and the first at 0; a gap or an
        // overlap fails here.
        if (s != pos) {
            return false;
        }
        if (s == 0) {
            hl = piece_hl;
            kmemcpy(ip, header, hl);
        }
        if (hl == 0 || p->link_len + hl + e > IP_DEFRAGPACK_SIZE) {
            return false;
        }
        kmemcpy(ip + hl + s, payload, e - s);
        pos = e;
    }
    if (pos != slot->expected || hl + pos > MAX_TOTAL_LENGTH) {
        return false;
    }
    kmemcpy(defragpack, link, p->link_len);
    StoreBE16(ip + IPV4_TOTAL_LEN, static_cast<uint16_t>(hl + pos));
    // Clears the more-fragments bit and the offset but keeps the reserved and don't-fragment bits.
    // The checksum covers this field and the total length, so it is computed after both.
    StoreBE16(ip + IPV4_FRAGMENT,
              LoadBE16(ip + IPV4_FRAGMENT) & (IPV4_FRAG_RESERVED | IPV4_FRAG_DF));
    SetIPv4HeaderChecksum(ip, hl);
    // The record now points into defragpack, which all sides share: the next join overwrites the
    // packet.
    p->frame = defragpack;
    p->ip_header = ip;
    p->header_len = static_cast<uint8_t>(hl);
    p->payload_len = pos;
    p->first_frag_len = slot->first_len;
    if (p->ip_flags & IP_FLAG_DONT_FRAGMENT) {
        p->size_limit = slot->first_len;
    }
    p->ip_flags &= static_cast<uint8_t>(~IP_FLAG_MORE_FRAGMENTS);
    return true;
}

}  // namespace

extern "C" {

uint8_t defragpack[IP_DEFRAGPACK_SIZE];

// Frees nothing, so a state that still holds pieces must go through IPStop first or their buffers
// are lost.
void IPStart(IPInfo* st) {
    if (!st) {
        return;
    }
    kmemset(st, 0, sizeof(*st));
    for (uint32_t i = 0; i < IP_REASM_SLOTS; ++i) {
        st->slots[i].next = i + 1 < IP_REASM_SLOTS ? &st->slots[i + 1] : nullptr;
    }
    st->free = &st->slots[0];
    // Differs from a tick count of 0, so the first aging pass is not skipped at that tick.
    st->aging_tick = -1;
}

// Leaves the free list empty too, so fragments are consumed without being stored until IPStart
// runs again.
void IPStop(IPInfo* st) {
    if (!st) {
        return;
    }
    for (ReasmSlot* s = st->active; s; s = s->next) {
        FreePieces(s);
    }
    kmemset(st, 0, sizeof(*st));
}

// Does its work once per tick however often it is called. The signed difference to curtick lets a
// slot lapse on the very tick it expires.
void IPTreatPort(IPInfo* st) {
    if (!st || st->aging_tick == curtick) {
        return;
    }
    st->aging_tick = curtick;
    ReasmSlot* s = st->active;
    while (s) {
        ReasmSlot* next = s->next;
        if (s->expiry - curtick <= 0) {
            FreeSlot(st, s);
        }
        s = next;
    }
}

// Not a pure query: a slot that is found moves to the front of the active list.
ReasmSlot* IPLookupReasm(const IPPacket* p) {
    IPInfo* st = StateOf(p);
    return st ? Lookup(st, p) : nullptr;
}

// IP_PASS means the record now describes the whole datagram; IP_CONSUMED covers both a fragment
// kept for later and one dropped.
uint32_t IPReassemble(IPPacket* p) {
    IPInfo* st = StateOf(p);
    if (!st || !p->ip_header) {
        return IP_CONSUMED;
    }
    const uint32_t start = IPv4FragmentOffset(p->ip_header) * IPV4_FRAGMENT_UNIT;
    const uint32_t end = start + p->payload_len;
    const bool more = (p->ip_flags & IP_FLAG_MORE_FRAGMENTS) != 0;
    ReasmSlot* slot = Lookup(st, p);
    // An oversized fragment gives up the whole datagram, including the pieces already held.
    if (end + p->header_len > IP_MAX_REASSEMBLED) {
        if (slot) {
            FreeSlot(st, slot);
        }
        return IP_CONSUMED;
    }
    if (!slot && !(slot = NewSlot(st, p))) {
        return IP_CONSUMED;
    }

    // Its place among the pieces: before the first one that starts after it.
    ReasmPiece* after = slot->pieces;
    ReasmPiece* before = nullptr;
    while (after && after->start <= start) {
        before = after;
        after = after->next;
    }
    // Returning before the byte count is touched matters: a copy counted twice would make
    // `received` reach or overshoot the expected length wrongly.
    if (before && before->start == start && before->end == end) {
        return IP_CONSUMED;  // a copy of a piece already held
    }
    // With 0-1480 and 2960-4000 held, a fragment 1400-2960 begins before 1480, so all pieces are
    // discarded and a fresh slot takes this one.
    if (after && (!more || end > after->start || (before && start < before->end))) {
        // Overlapping pieces: the datagram starts again with this one.
        FreeSlot(st, slot);
        if (!(slot = NewSlot(st, p))) {
            return IP_CONSUMED;
        }
        after = nullptr;
        before = nullptr;
    }
    if (start == 0) {
        slot->first_len = p->header_len + p->payload_len;
    }
    if (!more) {
        // The last fragment fixes the payload length: starting at 2960 with 500 bytes, it makes
        // 3460. It may arrive before the others.
        slot->expected = end;
        slot->expected_known = 1;
    }
    slot->received += p->payload_len;

    if (!slot->expected_known || slot->received != slot->expected) {
        ReasmPiece* piece = StorePiece(st, slot, p, start);
        if (!piece) {
            // The fragment is already counted in `received`, so a slot that could not store it can
            // no longer complete and is freed.
            FreeSlot(st, slot);
            return IP_CONSUMED;
        }
        piece->prev = after ? after->prev : before;
        piece->next = after;
        if (piece->prev) {
            piece->prev->next = piece;
        } else {
            slot->pieces = piece;
        }
        if (after) {
            after->prev = piece;
        }
        return IP_CONSUMED;
    }
    // Matching byte counts do not prove that the pieces adjoin, so Join checks that. The slot is
    // freed only afterwards, because Join reads its pieces and first_len.
    const bool whole = Join(slot, p, start, after);
    FreeSlot(st, slot);
    return whole ? IP_PASS : IP_CONSUMED;
}

}  // extern "C"
