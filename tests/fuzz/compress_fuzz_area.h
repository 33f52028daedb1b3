// Common ground of the compression fuzz targets: the module an input picks
// (or the one fixed with -DZORV_FUZZ_ONLY_MODULE=0, 1 or 2), and work and
// save areas: plain heap memory of exactly the published size under
// libFuzzer (the sanitizer sees any byte beyond), areas touching guard pages
// in the corpus replay tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress_table.h"

inline const ctest::Module& FuzzModule(uint8_t first_byte) {
#ifdef ZORV_FUZZ_ONLY_MODULE
    (void)first_byte;
    return ctest::kModuleTable[ZORV_FUZZ_ONLY_MODULE];
#else
    return ctest::kModuleTable[first_byte % 3];
#endif
}

#ifdef ZORV_FUZZ_GUARDED
#include "compress_modules.h"

struct FuzzArea {
    explicit FuzzArea(size_t n) : guarded(n) {}
    uint8_t* data() { return guarded.data(); }
    ctest::GuardedArea guarded;
};
#else
struct FuzzArea {
    explicit FuzzArea(size_t n) : bytes(n) {}
    uint8_t* data() { return bytes.data(); }
    std::vector<uint8_t> bytes;
};
#endif
