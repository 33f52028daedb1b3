// The minimal glue layer of bench/kernel_bench (see kernel_bench_glue.cpp).
#ifndef ZORV_BENCH_KERNEL_BENCH_GLUE_H
#define ZORV_BENCH_KERNEL_BENCH_GLUE_H

#include <cstdint>

#include "kern_glue.h"

namespace benchglue {

// One of four devices of the glue, alive for the whole program.
KernNetDev* Device(int n);
// Packet buffers handed over (and completed) since the start.
uint64_t HandedOver();

}  // namespace benchglue

#endif  // ZORV_BENCH_KERNEL_BENCH_GLUE_H
