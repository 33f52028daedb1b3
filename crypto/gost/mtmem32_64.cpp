#include "gost/mtmem32_64.h"

void MemCpyDD(uint64_t* dst, const uint64_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        dst[i] = src[i];
    }
}

void MemClrDD(uint64_t* x, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        x[i] = 0;
    }
}

int32_t ChkZeroDD(const uint64_t* x, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (x[i] != 0) {
            return 0;
        }
    }
    return 1;
}

int32_t MemCmpDD(const uint64_t* a, const uint64_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return static_cast<int32_t>(n - i);
        }
    }
    return 0;
}

void MemOneDD(uint64_t* x, uint32_t n) {
    x[0] = 1;
    MemClrDD(x + 1, n);
}

int32_t ChkOneDD(const uint64_t* x, uint32_t n) {
    return x[0] == 1 && ChkZeroDD(x + 1, n) ? 1 : 0;
}
