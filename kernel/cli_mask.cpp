// Scrubbing of plaintext copies.
#include "cli_mask.h"

#include "gost/zorvrand.h"

namespace {

enum : uint32_t {
    RANDOM_SLOT_PACKET = 0,  // generator slot of the packet path
};

// Fresh random bytes, or zeros when the generator cannot deliver.
void FillRandom(uint8_t* out, uint32_t length) {
    while (length > 0) {
        const uint32_t chunk = length < 0x10000u ? length : 0x10000u;
        if (GetRandomEx(out, static_cast<int32_t>(chunk), RANDOM_SLOT_PACKET) != 0) {
            kmemset(out, 0, chunk);
        }
        out += chunk;
        length -= chunk;
    }
}

}  // namespace

extern "C" {

uint8_t CLI_MASK_OPEN_DATA_rnd[CLI_MASK_BLOCK];
uint8_t CLI_MASK_OPEN_DATA_rndinited;

void CLI_MASK_OPEN_DATA(void* buffer, uint32_t length, int32_t cached) {
    if (!buffer || length == 0) {
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (!cached) {
        FillRandom(out, length);
        return;
    }
    if (!CLI_MASK_OPEN_DATA_rndinited) {
        // A failed draw leaves zeros for now and is tried again next time.
        if (GetRandomEx(CLI_MASK_OPEN_DATA_rnd, CLI_MASK_BLOCK, RANDOM_SLOT_PACKET) == 0) {
            CLI_MASK_OPEN_DATA_rndinited = 1;
        } else {
            kmemset(CLI_MASK_OPEN_DATA_rnd, 0, CLI_MASK_BLOCK);
        }
    }
    for (uint32_t done = 0; done < length; done += CLI_MASK_BLOCK) {
        const uint32_t n = length - done < CLI_MASK_BLOCK ? length - done : CLI_MASK_BLOCK;
        kmemcpy(out + done, CLI_MASK_OPEN_DATA_rnd, n);
    }
}

}  // extern "C"
