// Walking DER and BER encodings: stripping an element's tag and length, and
// stepping over whole elements, indefinite lengths included.
#include <stdint.h>

#include <secerr.h>
#include <secport.h>

#include "secutil.h"

namespace {

SECStatus bad_der() {
    PORT_SetError(SEC_ERROR_BAD_DER);
    return SECFailure;
}

constexpr unsigned char kIndefinite = 0x80;
constexpr unsigned int kMaxLengthBytes = 4;

// The size of the definite-length element at `p` (tag, length bytes and
// content) when it fits in `left` bytes; 0 when it does not or its length
// has more than four bytes. `left` is at least 2.
uint64_t definite_size(const unsigned char* p, uint64_t left) {
    const unsigned char first = p[1];
    if (first < 0x80)
        return 2u + first <= left ? 2u + first : 0;
    const unsigned int count = first & 0x7F;
    if (count > kMaxLengthBytes || 2u + count > left)
        return 0;
    uint64_t length = 0;
    for (unsigned int i = 0; i < count; ++i)
        length = length << 8 | p[2 + i];
    const uint64_t size = 2u + count + length;
    return size <= left ? size : 0;
}

// The size of the indefinite-length element at `p`, up to and with its
// end-of-contents; 0 when the data ends before it. Nested indefinite
// elements are counted in `depth` rather than by recursion, so no input
// can exhaust the stack.
uint64_t indefinite_size(const unsigned char* p, uint64_t left) {
    uint64_t pos = 2;
    uint64_t depth = 1;
    while (depth > 0) {
        if (left - pos < 2)
            return 0;
        const unsigned char* e = p + pos;
        if (e[0] == 0) {
            // An end-of-contents mark closes the innermost open element.
            pos += 2;
            --depth;
        } else if (e[1] == kIndefinite) {
            pos += 2;
            ++depth;
        } else {
            const uint64_t size = definite_size(e, left - pos);
            if (size == 0)
                return 0;
            pos += size;
        }
    }
    return pos;
}

}  // namespace

SECStatus SECU_StripTagAndLength(SECItem* i) {
    if (i == nullptr || i->data == nullptr || i->len < 2)
        return bad_der();
    const unsigned char first = i->data[1];
    const unsigned int start = first < 0x80 ? 2u : 2u + (first & 0x7Fu);
    if (i->len < start)
        return bad_der();
    unsigned int drop_end = 0;
    if (first == kIndefinite) {
        const unsigned int content = i->len - start;
        if (content < 2 || i->data[i->len - 1] != 0 || i->data[i->len - 2] != 0)
            return bad_der();
        drop_end = 2;
    }
    i->data += start;
    i->len -= start + drop_end;
    return SECSuccess;
}

SECStatus SECU_ExtractBERAndStep(SECItem* src, SECItem* dst) {
    if (src == nullptr || dst == nullptr || src->data == nullptr || src->len < 2)
        return bad_der();
    const uint64_t size = src->data[1] == kIndefinite ? indefinite_size(src->data, src->len)
                                                      : definite_size(src->data, src->len);
    if (size == 0)
        return bad_der();
    dst->type = src->type;
    dst->data = src->data;
    dst->len = static_cast<unsigned int>(size);
    src->data += size;
    src->len -= static_cast<unsigned int>(size);
    return SECSuccess;
}
