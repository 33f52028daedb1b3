// Statistical tests of random output. Bits are read from the first byte on;
// 0 means pass, 1 fail.
#pragma once

#include <stdint.h>

// The generator's block test on 32 bytes (bits most significant first, runs
// continuing across bytes): 100 < ones <= 155; the longest run of ones and the
// longest run of zeros each in 4..24; the sum over the 16 nibble values of
// (count - 4)^2 below 140.
int32_t TestRNG(const uint8_t* block32);

// Counts over nbytes * 8 bits (most significant bit of each byte first): ones,
// transitions between neighbouring bits, differences between each bit and the
// bit 8 places later, the longest run of zeros and of ones. Each count must lie
// within its inclusive bounds; a pair of bounds with a negative member is not
// checked. A null buffer or nbytes <= 0 fails.
int32_t RndTest_buf(const uint8_t* data, int32_t nbytes, int32_t ones_min, int32_t ones_max,
                    int32_t trans_min, int32_t trans_max, int32_t diff8_min, int32_t diff8_max,
                    int32_t zrun_min, int32_t zrun_max, int32_t orun_min, int32_t orun_max);

// For group widths w = 1..5 the n = nbytes * 8 bits (least significant bit of
// each byte first) are cut into consecutive w-bit groups; every one of the
// 2^w values must occur a number of times that differs from n / (2^w * w) by
// less than n / divisor. A null buffer, nbytes <= 0 or divisor <= 0 fails.
int32_t RndTest_expectation_buf(const uint8_t* data, int32_t nbytes, int32_t divisor);
