// TLV elements, the option format of the handshake's messages: uint8 type,
// uint8 flags, uint16 length (little-endian), the value. Every walk of an
// element area reads through one span and stops at the first element that
// does not fit.
#ifndef ZORV_KERNEL_CLI_TLV_H
#define ZORV_KERNEL_CLI_TLV_H

#include "cli_span.h"
#include "kcore.h"

enum : uint32_t {
    TLV_TYPE = 0,
    TLV_FLAGS = 1,
    TLV_LENGTH = 2,
    TLV_HEAD = 4,
    TLV_ENCRYPTED = 0x02,
};

// The counter-mode key an encrypted element's value is read and written
// with: the uint32 initial-value word, then the 32-byte key.
enum : uint32_t {
    TLV_KEY_IV = 0,
    TLV_KEY_IV_LEN = 4,
    TLV_KEY = 4,
    TLV_KEY_SIZE = 32,
    TLV_KEY_LEN = TLV_KEY + TLV_KEY_SIZE,
};

// One element of an area: where it starts, its value and the value's length.
struct TlvElement {
    uint8_t* head;
    uint8_t* value;
    uint32_t len;

    uint8_t type() const { return head[TLV_TYPE]; }
    uint8_t flags() const { return head[TLV_FLAGS]; }
};

// The elements of an area of `length` bytes, one after another. The area's
// bytes stay writable through the elements: a reader decrypts in place.
class TlvWalk {
public:
    TlvWalk(uint8_t* area, uint32_t length) : area_(area), r_(area, length) {}

    // The next element; false at the end of the area or at an element whose
    // head or value does not fit, which ends the walk.
    bool Next(TlvElement* e) {
        const uint32_t at = r_.pos();
        r_.skip(TLV_LENGTH);
        const uint32_t len = r_.u16le();
        if (!r_.skip(len)) {
            return false;
        }
        e->head = area_ + at;
        e->value = e->head + TLV_HEAD;
        e->len = len;
        return true;
    }

    // The first element of a type from here on.
    bool Find(uint8_t type, TlvElement* e) {
        while (Next(e)) {
            if (e->type() == type) {
                return true;
            }
        }
        return false;
    }

private:
    uint8_t* area_;
    WireReader r_;
};

#endif  // ZORV_KERNEL_CLI_TLV_H
