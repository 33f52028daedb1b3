// Small routines on arrays of 64-bit words. Counts are numbers of words.
#pragma once

#include <stdint.h>

// dst[0..n) = src[0..n).
void MemCpyDD(uint64_t* dst, const uint64_t* src, uint32_t n);
// x[0..n) = 0.
void MemClrDD(uint64_t* x, uint32_t n);
// 1 when x[0..n) are all zero, else 0.
int32_t ChkZeroDD(const uint64_t* x, uint32_t n);
// 0 when a[0..n) equals b[0..n); otherwise n - i for the lowest index i at
// which they differ (so n for the first word, 1 for the last).
int32_t MemCmpDD(const uint64_t* a, const uint64_t* b, uint32_t n);
// x[0] = 1 and x[1..n] = 0: touches n + 1 words.
void MemOneDD(uint64_t* x, uint32_t n);
// 1 when x[0] = 1 and x[1..n] are zero (n + 1 words), else 0.
int32_t ChkOneDD(const uint64_t* x, uint32_t n);
