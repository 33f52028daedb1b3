// The core's clock rate, for turning throughput into cycles a byte where the
// processor's counters cannot be read (virtual machines): a chain of
// dependent additions runs one addition a cycle on every core of interest,
// so additions a second is cycles a second. Reported as bytes a second, one
// "byte" an addition.
#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void BM_CoreClock(benchmark::State& state) {
    constexpr int64_t kAdds = 4 * 1000 * 1000;
    uint64_t x = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kAdds / 4; ++i) {
#if defined(__x86_64__)
            asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
#elif defined(__aarch64__)
            asm volatile("add %0, %0, 1\n\tadd %0, %0, 1\n\tadd %0, %0, 1\n\tadd %0, %0, 1" : "+r"(x));
#else
            state.SkipWithError("no addition chain for this processor");
            return;
#endif
        }
    }
    benchmark::DoNotOptimize(x);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAdds);
}

BENCHMARK(BM_CoreClock);

}  // namespace
