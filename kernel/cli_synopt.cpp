// The handshake's option walker: TLV elements found, taken (decrypted in
// place and consumed) and written, and the options of the stored SYN OKF
// read when the connection keys arrive.
#include "Drv_Stub.h"
#include "cli_dyncfg.h"
#include "cli_syn_int.h"
#include "cli_vmem.h"
#include "gost/magma_common.h"

namespace syn {

// The first element of a type, walked as every reader walks: stop at the
// first element that does not fit. Nothing is decrypted or consumed.
Tlv Find(uint8_t* area, uint32_t length, uint8_t type) {
    TlvWalk walk(area, length);
    TlvElement e;
    if (walk.Find(type, &e)) {
        return {e.head, e.value, e.len, (e.flags() & TLV_ENCRYPTED) != 0};
    }
    return {nullptr, nullptr, 0, false};
}

// The element decrypted in place under g_ctr_key and consumed.
Tlv Take(uint8_t* area, uint32_t length, uint8_t type) {
    uint8_t* e = TLVGetField(type, area, length, g_ctr_key, 1);
    if (!e) {
        return {nullptr, nullptr, 0, false};
    }
    return {e, e + TLV_HEAD, LoadLE16(e + TLV_LENGTH), false};
}

// The stored SYN OKF's TLV area: its layout's own start.
uint8_t* ConfirmArea(uint32_t* tlv_len) {
    const uint32_t head =
        client.synokf_buf[SYNW_MODE] <= MODE_WRAPPED_KEY ? SYNOKF_TLV_LONG : SYNOKF_TLV_SHORT;
    const uint32_t held = client.synokf_len;
    uint32_t len = LoadLE16(client.synokf_buf + SYNW_TLV_LEN);
    if (held < head + SYNW_TRAILER) {
        len = 0;
    } else if (len > held - head - SYNW_TRAILER) {
        len = held - head - SYNW_TRAILER;
    }
    *tlv_len = len;
    return client.synokf_buf + head;
}

bool Handled(uint8_t type) {
    switch (type) {
        case SYNT_GW11:
        case SYNT_GW12:
        case SYNT_ACCESS_INFO:
        case SYNT_GW34:
        case SYNT_ACCESS_LEVEL:
        case SYNT_TICKET:
        case SYNT_GW36:
        case SYNT_OOB:
            return true;
        default:
            return false;
    }
}

// True when an element this step does not handle must be understood.
bool UnknownMustUnderstand() {
    uint32_t tlv_len = 0;
    uint8_t* area = ConfirmArea(&tlv_len);
    TlvWalk walk(area, tlv_len);
    TlvElement e;
    while (walk.Next(&e)) {
        if (e.type() != 0 && !Handled(e.type()) && (e.flags() & TLV_MUST_UNDERSTAND)) {
            return true;
        }
    }
    return false;
}

// Entries of type 2 that repeat, at their end, the words that follow them
// up to the block's end lose those words.
void TrimRepeatedWords() {
    const uint32_t end =
        client.dyncfg_len < CLIENT_DYNCFG_SIZE ? client.dyncfg_len : CLIENT_DYNCFG_SIZE;
    constexpr uint32_t W = DYNCFG_ADDRESS_LEN;
    WireReader list(client.dyncfg, end);
    list.seek(DYNCFG_LIST_START);
    while (list.has(DYNCFG_ELEMENT_HEAD)) {
        uint8_t* e = client.dyncfg + list.pos();
        WireReader head = list;
        const uint32_t size = head.u16le();
        if (size < DYNCFG_ELEMENT_HEAD || !list.skip(size)) {
            break;
        }
        const uint32_t words = e[DYNCFG_ELEMENT_COUNT];
        const uint32_t after = list.pos();
        const uint32_t k = (end - after) / W;
        if (e[DYNCFG_ELEMENT_TYPE] == DYNCFG_TYPE_TRIM && k > 0 && words > k &&
            DYNCFG_ELEMENT_HEAD + W * words <= size &&
            _MemCmp(e + DYNCFG_ELEMENT_HEAD + W * (words - k), client.dyncfg + after, W * k) == 0) {
            e[DYNCFG_ELEMENT_COUNT] = static_cast<uint8_t>(words - k);
        }
    }
}

void ReadConfirmOptions() {
    uint32_t tlv_len = 0;
    uint8_t* area = ConfirmArea(&tlv_len);
    DeriveCtrKey(kSynOKFAdd);
    Tlv t = Take(area, tlv_len, SYNT_GW11);
    if (t.head && t.len == 4) {
        client.gw_tlv11 = LoadLE32(t.value);
    }
    t = Take(area, tlv_len, SYNT_GW12);
    if (t.head && t.len == 4) {
        client.gw_tlv12 = LoadLE32(t.value);
        if (clienthooks) {
            clienthooks->local_filter_apply(client.gw_tlv12);
        }
    }
    kmemset(client.gw_access_info, 0, sizeof(client.gw_access_info));
    client.gw_tlv34 = 0;
    client.access_level = 0;
    t = Take(area, tlv_len, SYNT_ACCESS_INFO);
    if (t.head) {
        const uint32_t n =
            t.len < sizeof(client.gw_access_info) ? t.len : sizeof(client.gw_access_info);
        kmemcpy(client.gw_access_info, t.value, n);
    }
    t = Take(area, tlv_len, SYNT_GW34);
    if (t.head && t.len == 4) {
        client.gw_tlv34 = LoadLE32(t.value);
    }
    t = Take(area, tlv_len, SYNT_ACCESS_LEVEL);
    if (t.head && t.len == 1) {
        client.access_level = t.value[0];
        DrvSendEvent(DRV_EVENT_ACCESS_LEVEL);
    }
    t = Take(area, tlv_len, SYNT_TICKET);
    if (t.head && t.len == sizeof(client.ticket)) {
        ClearTicket();
        kmemcpy(client.ticket, t.value, sizeof(client.ticket));
        client.ticket_set = 1;
    }
    t = Take(area, tlv_len, SYNT_GW36);
    if (t.head && t.len == sizeof(client.gw_tlv36)) {
        kmemcpy(client.gw_tlv36, t.value, sizeof(client.gw_tlv36));
    }
    t = Take(area, tlv_len, SYNT_OOB);
    if (t.head && t.len) {
        auto* block = static_cast<uint8_t*>(MVAlloc(OOB_PENDING_BYTES + t.len));
        if (block) {
            StoreLE16(block + OOB_PENDING_LENGTH, static_cast<uint16_t>(t.len));
            kmemcpy(block + OOB_PENDING_BYTES, t.value, t.len);
            if (client.oob_pending) {
                MVFree(client.oob_pending);
            }
            client.oob_pending = block;
        }
    }
    WipeDerived();
}

void Writer::Put(uint8_t type, uint8_t flags, const void* value, uint32_t len) {
    uint8_t* e = g_out + pos;
    e[TLV_TYPE] = type;
    e[TLV_FLAGS] = flags;
    StoreLE16(e + TLV_LENGTH, static_cast<uint16_t>(len));
    if (len) {
        kmemcpy(e + TLV_HEAD, value, len);
    }
    if ((flags & TLV_ENCRYPTED) && len) {
        magma_ctr(LoadLE32(g_ctr_key + TLV_KEY_IV), static_cast<uint32_t>(type) << 16,
                  g_ctr_key + TLV_KEY, e + TLV_HEAD, static_cast<int32_t>(len));
    }
    pos += TLV_HEAD + len;
}

}  // namespace syn
