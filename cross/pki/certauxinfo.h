// The certificate aux-info stream: the fields that identify a signing
// certificate and its issuer, sent with every signature for the service.
// Items of u8 tag, u16 little-endian length (3 + value bytes) and value, in
// the order 1 (the byte 0x02), 6 (serial), 4 (authority issuer name) or 5
// (authority key id), 3 (issuer name).
#pragma once

#include <cstdint>

struct TCertAUXInfoStream_t {
    uint32_t capacity;  // bytes available at base
    uint8_t* cursor;    // advanced past every item written
    uint8_t* base;      // the caller's buffer; without one nothing is written
};

// Item tags.
enum : uint8_t {
    kAuxTagVersion = 1,
    kAuxTagIssuerDer = 3,
    kAuxTagAuthIssuerDer = 4,
    kAuxTagAuthKeyId = 5,
    kAuxTagSerial = 6,
};

// Writes the items of the CERTIFICATE at `cert`; an item that does not fit
// in what is left of the capacity is skipped. The bytes written, -1 for a
// null record or stream, -2 for capacity 0.
int buildCertAUXInfo(void* cert, TCertAUXInfoStream_t* stream);
