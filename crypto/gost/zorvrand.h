// The library's random generator: 16 independent slots, each advanced by
// three Magma CFB passes per 32-byte block, every block checked by TestRNG.
//
// A slot (and a seed) is 72 bytes: an 8-byte counter whose low 32-bit word
// counts generation steps, the last 32-byte output block and the 32-byte key
// of the next step. Callers serialise all calls on one slot.
//
// In hosted builds seeding slot 0 also mixes 72 bytes from the operating
// system's random source (getrandom) into the seed, so that two processes
// that build the same seed still draw different numbers. Slot 0 then refuses
// to generate (GetRandomEx returns 1) while that source has failed.
#pragma once

#include <stdint.h>

enum : uint32_t {
    RANDOM_SLOTS = 16,
    RANDOM_SLOT_SIZE = 72,
};

// The slots; all zeros until seeded.
extern uint8_t randombuff[RANDOM_SLOTS][RANDOM_SLOT_SIZE];

// Copies the 72-byte seed into the slot; a slot of 16 or more is ignored.
void InitRandomEx(const uint8_t* seed72, uint32_t slot);

// Writes len random bytes to out, a fresh 32-byte block for every 32 bytes
// or part of them. 0 on success (len <= 0 returns 0 at once); 1 for a slot of
// 16 or more (nothing written) or when five blocks in a row failed TestRNG
// (the output is then unusable).
int32_t GetRandomEx(uint8_t* out, int32_t len, uint32_t slot);

// GetRandomEx(out, 32, slot).
int32_t GetRandom32Ex(uint8_t* out, uint32_t slot);

// The library's build time in Unix seconds, a fixed value.
uint32_t GetBuildUnixTime();
