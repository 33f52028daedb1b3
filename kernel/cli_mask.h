// Scrubbing of plaintext copies: packet bytes the core has finished with are
// overwritten before their memory is reused.
#ifndef ZORV_KERNEL_CLI_MASK_H
#define ZORV_KERNEL_CLI_MASK_H

#include "kcore.h"

enum : uint32_t {
    CLI_MASK_BLOCK = 32,
};

extern "C" {

// The scrub pattern: a random block drawn from generator slot 0 on first use
// (and drawn again by the tunnel whenever it sends a key-change request).
// Guarded by filter lock 0.
extern uint8_t CLI_MASK_OPEN_DATA_rnd[CLI_MASK_BLOCK];
extern uint8_t CLI_MASK_OPEN_DATA_rndinited;

// Overwrites length bytes at buffer: with cached 0 by fresh random bytes,
// otherwise by repeating the scrub pattern. A null buffer or length 0 does
// nothing. Where the generator cannot deliver, zero bytes are written
// instead, so the copy is overwritten in every case. Filter lock 0 held.
void CLI_MASK_OPEN_DATA(void* buffer, uint32_t length, int32_t cached);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_MASK_H
