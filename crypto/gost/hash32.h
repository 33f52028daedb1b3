// GOST R 34.11-94 hash (RFC 5831) with a 256-bit result over a caller-bound
// GOST 28147-89 round table (see uzmake.h for the table forms).
//
// Byte order: 256-bit quantities (blocks, H, the checksum, the length) are 32
// bytes, least significant byte first; the message is split into 32-byte
// blocks from its first byte and the result is written in that order.
//
// The length block is the message length in bits modulo 2^32. It agrees with
// the standard's full-width length for messages shorter than 512 MiB; stored
// hash values rest on it, so it must stay as it is.
//
// Freestanding: no allocation, no library calls, no module-wide state.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Caller-owned hash context.
struct Hash32Context {
    const uint32_t* table;  // round table of the four block encryptions of a step
    uint32_t buffered;      // 0..31 bytes waiting in buf
    uint32_t total;         // message bytes compressed in whole blocks (mod 2^32)
    uint8_t H[32];          // chaining value
    uint8_t sigma[32];      // sum of the message blocks modulo 2^256
    uint8_t buf[32];
};

// Binds the round table (1024 words; it must stay unchanged while the context
// uses it) and starts a new hash.
void Hash32Open(Hash32Context* ctx, const uint32_t* table);

// Adds len bytes; any split of the message into calls gives the same result.
void Hash32(Hash32Context* ctx, const void* data, uint32_t len);

// Writes the 32-byte hash of everything added since the open. The context is
// left unchanged, so more data may follow and a later close covers it too.
void Hash32Close(const Hash32Context* ctx, uint8_t* out32);
