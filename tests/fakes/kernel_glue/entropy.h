// The glue's entropy source (KERN_get_random_bytes) as the tests set it.
#ifndef ZORV_TESTS_FAKES_KERNEL_GLUE_ENTROPY_H
#define ZORV_TESTS_FAKES_KERNEL_GLUE_ENTROPY_H

#include <cstdint>
#include <vector>

namespace kglue {

// Every call fills its buffer with `pattern` repeated (default: a fixed
// non-zero pattern) and answers 0, or answers -1 while unavailable.
void SetEntropy(const std::vector<uint8_t>& pattern);
void SetEntropyAvailable(bool available);
uint64_t EntropyCalls();

// Back to the defaults (Reset calls it).
void ResetEntropy();

}  // namespace kglue

#endif  // ZORV_TESTS_FAKES_KERNEL_GLUE_ENTROPY_H
