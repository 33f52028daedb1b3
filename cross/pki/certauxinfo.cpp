/*
 * Packs the parts of a CERTIFICATE that name it and its issuer into the caller's buffer as tagged,
 * length-prefixed items. buildCertAUXInfo rewinds the stream and picks the items, capped bounds
 * each length by its array, and put_item alone moves the cursor, so the result is the distance
 * from base to cursor.
 */
#include "certauxinfo.h"

#include <algorithm>
#include <cstring>

#include "certificate_module.h"

namespace {

constexpr uint32_t kItemHeader = 3;

// Writes one item when it fits; true when written.
bool put_item(TCertAUXInfoStream_t* s, uint8_t tag, const uint8_t* value, uint32_t length) {
    const uint32_t used = static_cast<uint32_t>(s->cursor - s->base);
    // The sum is taken in 64 bits so that a large length cannot wrap and pass the check.
    if (static_cast<uint64_t>(used) + kItemHeader + length > s->capacity)
        return false;
    // The length counts its own header: the version item is 01 04 00 02, and a 512-byte issuer
    // gives 515, stored as 03 02.
    const uint32_t total = kItemHeader + length;
    s->cursor[0] = tag;
    s->cursor[1] = static_cast<uint8_t>(total & 0xFF);
    s->cursor[2] = static_cast<uint8_t>(total >> 8);
    if (length > 0)
        std::memcpy(s->cursor + kItemHeader, value, length);
    s->cursor += total;
    return true;
}

template <size_t N>
uint32_t capped(uint32_t length, const uint8_t (&)[N]) {
    return std::min<uint32_t>(length, N);
}

}  // namespace

int buildCertAUXInfo(void* cert, TCertAUXInfoStream_t* stream) {
    if (cert == nullptr || stream == nullptr)
        return -1;
    if (stream->capacity == 0)
        return -2;
    stream->cursor = stream->base;
    if (stream->base == nullptr)
        return 0;

    const CERTIFICATE& c = *static_cast<const CERTIFICATE*>(cert);
    if (stream->capacity >= 4) {
        const uint8_t version = 0x02;
        put_item(stream, kAuxTagVersion, &version, 1);
    }
    const uint32_t serialLen = capped(c.serialLen, c.serial);
    if (serialLen != 0)
        put_item(stream, kAuxTagSerial, c.serial, serialLen);
    // Tags 4 and 5 exclude each other: the key id is used only when there is no issuer name, not
    // when that name fails to fit.
    const uint32_t authIssuerLen = capped(c.authIssuerDerLen, c.authIssuerDer);
    const uint32_t authKeyIdLen = capped(c.authKeyIdLen, c.authKeyId);
    if (authIssuerLen != 0)
        put_item(stream, kAuxTagAuthIssuerDer, c.authIssuerDer, authIssuerLen);
    else if (authKeyIdLen != 0)
        put_item(stream, kAuxTagAuthKeyId, c.authKeyId, authKeyIdLen);
    const uint32_t issuerLen = capped(c.issuerDerLen, c.issuerDer);
    if (issuerLen != 0)
        put_item(stream, kAuxTagIssuerDer, c.issuerDer, issuerLen);
    return static_cast<int>(stream->cursor - stream->base);
}
