// The 16-slot random generator on Magma CFB.

#include "zorvrand.h"

#include "gost_bytes.h"
#include "msk_drv.h"
#include "rndtest.h"
#include "uzmake.h"

#if !ZORV_FREESTANDING
#include <errno.h>
#include <sys/random.h>
#endif

alignas(8) uint8_t randombuff[RANDOM_SLOTS][RANDOM_SLOT_SIZE];

namespace {

// Offsets within a slot.
constexpr uint32_t kCounter = 0;  // 8 bytes
constexpr uint32_t kOutput = 8;   // 32 bytes
constexpr uint32_t kKey = 40;     // 32 bytes

// Three CFB passes of four blocks each (the length 40 counts the 8-byte IV):
//  1. output block under the slot's key, IV = counter;
//  2. key under bytes 0..31 of the slot, IV = the output block's last 8 bytes;
//  3. output block again under the new key, IV = counter.
// The IV of each pass is the 8 bytes in front of the data it encrypts.
void generation_step(uint8_t* s) {
    const uint32_t* t = magma_get_UZ();
    gost_store32le(s + kCounter, gost_load32le(s + kCounter) + 1);
    EncipherData8(t, s + kKey, s + kCounter, 40);
    EncipherData8(t, s + kCounter, s + kKey - 8, 40);
    EncipherData8(t, s + kKey, s + kCounter, 40);
}

#if !ZORV_FREESTANDING
// Set while the last seeding of slot 0 could not read the system's random
// source.
bool slot0_without_entropy = false;

bool read_system_random(uint8_t* p, size_t n) {
    while (n != 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}
#endif

}  // namespace

void InitRandomEx(const uint8_t* seed72, uint32_t slot) {
    if (slot >= RANDOM_SLOTS) {
        return;
    }
    uint8_t* s = randombuff[slot];
    for (uint32_t i = 0; i < RANDOM_SLOT_SIZE; ++i) {
        s[i] = seed72[i];
    }
#if !ZORV_FREESTANDING
    // The callers' start seed is a constant table and the clock; slot 0 feeds
    // the client's key generation, so it must not be predictable.
    if (slot == 0) {
        uint8_t mix[RANDOM_SLOT_SIZE];
        slot0_without_entropy = !read_system_random(mix, sizeof mix);
        if (!slot0_without_entropy) {
            for (uint32_t i = 0; i < RANDOM_SLOT_SIZE; ++i) {
                s[i] ^= mix[i];
            }
        }
        gost_wipe(mix, sizeof mix);
    }
#endif
}

int32_t GetRandomEx(uint8_t* out, int32_t len, uint32_t slot) {
    if (len <= 0) {
        return 0;
    }
    if (slot >= RANDOM_SLOTS) {
        return 1;
    }
#if !ZORV_FREESTANDING
    if (slot == 0 && slot0_without_entropy) {
        return 1;
    }
#endif
    uint8_t* s = randombuff[slot];
    uint32_t remaining = static_cast<uint32_t>(len);
    while (remaining != 0) {
        for (int tests = 1;; ++tests) {
            generation_step(s);
            if (TestRNG(s + kOutput) == 0) {
                break;
            }
            if (tests == 5) {
                generation_step(s);
                return 1;
            }
        }
        const uint32_t n = remaining < 32 ? remaining : 32;
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = s[kOutput + i];
        }
        out += n;
        remaining -= n;
    }
    return 0;
}

int32_t GetRandom32Ex(uint8_t* out, uint32_t slot) {
    return GetRandomEx(out, 32, slot);
}

uint32_t GetBuildUnixTime() {
    return 1792627200u;
}
