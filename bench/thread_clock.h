// Processor time of the calling thread, for ratios against a peer measured
// in the same run: they hold on a loaded machine too.
#ifndef ZORV_BENCH_THREAD_CLOCK_H
#define ZORV_BENCH_THREAD_CLOCK_H

#include <time.h>

namespace benchclock {

// Nanoseconds of processor time this thread has used.
inline double ThreadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

}  // namespace benchclock

#endif  // ZORV_BENCH_THREAD_CLOCK_H
