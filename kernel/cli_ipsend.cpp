// Sending of packets the IP path rebuilt: IPv4 fragments cut to the
// adapter's frames, each with its own header.
#include "Drv_Stub.h"
#include "cli_filt.h"
#include "cli_ip.h"
#include "cli_mask.h"
#include "cli_record.h"
#include "cli_udp.h"
#include "cli_vmem.h"

namespace {

enum : uint32_t {
    MAX_FRAME = 65535,  // FrameBuffer lengths are 16 bits
    HEADER_WORD = 4,    // header lengths and option alignment count in words
    FRAGMENT_UNIT = 8,  // fragment offsets count in 8-byte units
};

enum : uint8_t {
    OPT_COPIED = 0x80,  // copied into every fragment
};

void FreePieces(FrameBuffer* head, int32_t wipe) {
    while (head) {
        FrameBuffer* next = head->next;
        if (wipe) {
            CLI_MASK_OPEN_DATA(FrameBytes(head), head->framelen, 1);
        }
        MVFree(head);
        head = next;
    }
}

}  // namespace

extern "C" {

uint32_t CopyIPHeader(const IPPacket* p, uint32_t offset, uint32_t length, uint32_t end,
                      uint8_t* out) {
    if (!p || !p->ip_header || p->header_len < IPV4_HEADER) {
        return 0;
    }
    const uint8_t* ip = p->ip_header;
    const uint32_t hl = p->header_len;
    uint8_t h[IPV4_HEADER_MAX];
    uint32_t n;
    if (offset == 0) {
        kmemcpy(h, ip, hl);
        n = hl;
    } else {
        // Later pieces: the options to be copied into every fragment, each
        // at its own 4-byte alignment. An option without a sound length ends
        // the walk.
        kmemcpy(h, ip, IPV4_HEADER);
        uint32_t pos = IPV4_HEADER;
        uint32_t next = IPV4_HEADER;
        uint32_t len = 0;
        for (uint8_t type; (type = IPNextOption(ip, &next, hl, &len)) != 0;) {
            const uint32_t i = next - len;
            if (type & OPT_COPIED) {
                const uint32_t at = pos + ((i - pos) & (HEADER_WORD - 1));
                while (pos < at) {
                    h[pos++] = OPT_NOP;
                }
                kmemcpy(h + pos, ip + i, len);
                pos += len;
            }
        }
        while (pos & (HEADER_WORD - 1)) {
            h[pos++] = OPT_END;
        }
        n = pos;
    }
    if (!out) {
        return n;
    }
    h[IPV4_VERSION_IHL] = static_cast<uint8_t>((4u << 4) | (n / HEADER_WORD));
    StoreBE16(h + IPV4_TOTAL_LEN, static_cast<uint16_t>(n + length));
    // More fragments: the piece does not reach the end, or the packet is
    // not cut and was itself a fragment.
    const bool whole = offset == 0 && length >= end;
    uint8_t flags = p->ip_flags;
    if (!whole) {
        flags = static_cast<uint8_t>(flags & ~IP_FLAG_MORE_FRAGMENTS);
    }
    if (offset + length < end) {
        flags |= IP_FLAG_MORE_FRAGMENTS;
    }
    const uint16_t frag =
        static_cast<uint16_t>(IPFlagBits(flags) | ((offset / FRAGMENT_UNIT) & IPV4_FRAG_OFFSET));
    StoreBE16(h + IPV4_FRAGMENT, frag);
    SetIPv4HeaderChecksum(h, n);
    kmemcpy(out, h, n);
    return n;
}

int32_t AddToSend(IPPacket* p, int32_t wipe) {
    if (!p || !p->ip_header || !p->frame || !p->port || !p->adapter ||
        (wipe && !client.cur_adapter)) {
        return KCORE_FAIL;
    }
    FilterAdapter* adapter = p->adapter;
    const uint32_t link = p->link_len;
    const uint32_t payload = p->payload_len;
    const uint8_t side = p->port->other ? p->port->other->side
                                        : static_cast<uint8_t>(PORT_SIDE_NETWORK - p->port->side);

    int64_t largest = static_cast<int64_t>(adapter->ad_maxframelen) - link;
    // The frame length is the one taken at bind; an interface whose MTU was
    // lowered since carries no more than its current MTU.
    if (adapter->mtu > 0 && adapter->mtu < largest) {
        largest = adapter->mtu;
    }
    if (p->size_limit > p->header_len && p->size_limit < largest) {
        largest = p->size_limit;
    }
    if (largest > static_cast<int64_t>(MAX_FRAME) - link) {
        largest = static_cast<int64_t>(MAX_FRAME) - link;
    }

    FrameBuffer* head = nullptr;
    FrameBuffer** tail = &head;
    bool ok = largest > 0;
    uint32_t offset = 0;
    const bool cut = ok && p->header_len + payload > static_cast<uint64_t>(largest);
    do {
        if (!ok) {
            break;
        }
        const uint32_t hl = CopyIPHeader(p, offset, 0, payload, nullptr);
        uint32_t len = payload - offset;
        if (cut) {
            const int64_t room = (largest - hl) & ~static_cast<int64_t>(FRAGMENT_UNIT - 1);
            if (room <= 0) {
                ok = false;
                break;
            }
            if (len > room) {
                len = static_cast<uint32_t>(room);
            }
        }
        const uint32_t framelen = link + hl + len;
        auto* f = static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(framelen)));
        if (!f) {
            ok = false;
            break;
        }
        f->next = nullptr;
        f->adapter = adapter;
        f->side = side;
        f->hdrlen = static_cast<uint16_t>(link);
        f->framelen = static_cast<uint16_t>(framelen);
        uint8_t* bytes = FrameBytes(f);
        kmemcpy(bytes, p->frame, link);
        CopyIPHeader(p, offset, len, payload, bytes + link);
        kmemcpy(bytes + link + hl, p->ip_header + p->header_len + offset, len);
        *tail = f;
        tail = &f->next;
        offset += len;
    } while (offset < payload);

    if (!ok) {
        FreePieces(head, wipe);
        return KCORE_FAIL;
    }
    while (head) {
        FrameBuffer* next = head->next;
        head->next = nullptr;
        DrvSetFrameToSend_checkadapter(head);
        head = next;
    }
    return KCORE_OK;
}

}  // extern "C"
