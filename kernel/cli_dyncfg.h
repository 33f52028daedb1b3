// Walks of the gateway's dynamic configuration block (`client.dyncfg`),
// from its head's version and size over its list.
// Every walk stays inside the bytes held, the block's size and each
// element's own length.
#ifndef ZORV_KERNEL_CLI_DYNCFG_H
#define ZORV_KERNEL_CLI_DYNCFG_H

#include "cli_record.h"
#include "cli_span.h"
#include "kcore.h"

enum : uint16_t {
    DYNCFG_VERSION_LIST = 0x0110,      // plain uint32 addresses
    DYNCFG_VERSION_ELEMENTS = 0x0300,  // typed elements
};

enum : uint8_t {
    DYNCFG_ADDRESSES = 1,     // count addresses
    DYNCFG_ADDRESSES_B = 2,   // count addresses (second kind)
    DYNCFG_NETWORK = 3,       // address at +4, count = prefix length
    DYNCFG_RANGE = 4,         // first address at +8, uint16 number at +6
};

// The block's head is named with the client record (cli_record.h). An
// element: uint16 size, uint8 type, uint8 count, then its fields.
enum : uint32_t {
    DYNCFG_ELEMENT_SIZE = 0,
    DYNCFG_ELEMENT_TYPE = 2,
    DYNCFG_ELEMENT_COUNT = 3,
    DYNCFG_ELEMENT_HEAD = 4,  // then the addresses, or the network's address
    DYNCFG_RANGE_COUNT = 6,   // uint16
    DYNCFG_RANGE_FIRST = 8,   // uint32
    DYNCFG_NETWORK_LEN = 8,
    DYNCFG_RANGE_LEN = 12,
    DYNCFG_ADDRESS_LEN = 4,
};

struct DyncfgElement {
    uint8_t type;
    uint8_t count;     // for address elements: the addresses that fit
    const uint8_t* p;  // element start
    uint32_t size;
};

// A walk over the list: from its start to the end of the bytes held or of
// the block's own size, whichever comes first.
struct DyncfgWalk {
    WireReader list{nullptr, 0};
};

// Starts a walk over a block of which `held` bytes are valid; the version.
static inline uint16_t DyncfgBegin(DyncfgWalk* w, const uint8_t* block, uint32_t held) {
    w->list = WireReader(nullptr, 0);
    WireReader head(block, held);
    head.skip(DYNCFG_VERSION);
    const uint16_t version = head.u16le();
    const uint32_t size = head.u16le();
    if (!head.seek(DYNCFG_LIST_START)) {
        return 0;
    }
    const uint32_t end = size < held ? size : held;
    if (end > DYNCFG_LIST_START) {
        w->list = WireReader(block + DYNCFG_LIST_START, end - DYNCFG_LIST_START);
    }
    return version;
}

// The next uint32 of a version-0x110 list.
static inline bool DyncfgNextAddress(DyncfgWalk* w, uint32_t* address) {
    if (!w->list.has(DYNCFG_ADDRESS_LEN)) {
        return false;
    }
    *address = w->list.u32le();
    return true;
}

// The next element of a version-0x300 list; false at the end (length 0) or
// at an element that does not fit.
static inline bool DyncfgNextElement(DyncfgWalk* w, DyncfgElement* e) {
    if (!w->list.has(DYNCFG_ELEMENT_HEAD)) {
        return false;
    }
    const uint8_t* p = w->list.here();
    WireReader head = w->list;
    const uint32_t size = head.u16le();
    if (size < DYNCFG_ELEMENT_HEAD || !w->list.has(size)) {
        return false;
    }
    WireReader element = w->list.sub(size);
    element.skip(DYNCFG_ELEMENT_TYPE);
    e->p = p;
    e->size = size;
    e->type = element.u8();
    e->count = element.u8();
    if (e->type == DYNCFG_ADDRESSES || e->type == DYNCFG_ADDRESSES_B) {
        const uint32_t room = (size - DYNCFG_ELEMENT_HEAD) / DYNCFG_ADDRESS_LEN;
        if (e->count > room) {
            e->count = static_cast<uint8_t>(room);
        }
    } else if ((e->type == DYNCFG_NETWORK && size < DYNCFG_NETWORK_LEN) ||
               (e->type == DYNCFG_RANGE && size < DYNCFG_RANGE_LEN)) {
        e->type = 0;  // too short for its fields: skipped
    }
    return true;
}

#endif  // ZORV_KERNEL_CLI_DYNCFG_H
