// Magma-MGM throughput: encryption with authentication of one packet-sized
// and one 16 KiB buffer, through the table path and through the fast path.

#include <benchmark/benchmark.h>

#include <vector>

#include "gost/magma_common.h"
#include "gost/magmamgm.h"

namespace {

// The glue's SIMD section: granted, as in user space, except while the MGM
// table path is measured (the Magma mode benchmarks rely on the grant).
int fpu_answer = 1;

}  // namespace

extern "C" int KERN_fpu_try_begin(void) {
    return fpu_answer;
}

extern "C" void KERN_fpu_end(void) {}

namespace {

void run_mgm(benchmark::State& state, int fast) {
    if (fast && !magma_support_fast_MGM()) {
        state.SkipWithError("processor lacks SSSE3 or PCLMULQDQ");
        return;
    }
    fpu_answer = fast;
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> key(32), nonce(8), aad(16), data(len);
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(i * 37 + 1);
    }
    uint8_t tag[8];
    for (auto _ : state) {
        magmamgm_aead(key.data(), data.data(), static_cast<uint32_t>(len), nonce.data(), aad.data(),
                      static_cast<uint32_t>(aad.size()), tag, 1);
        ++nonce[0];
        benchmark::DoNotOptimize(tag);
        benchmark::ClobberMemory();
    }
    fpu_answer = 1;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

void BM_MagmaMGM_Table(benchmark::State& state) {
    run_mgm(state, 0);
}

void BM_MagmaMGM_Fast(benchmark::State& state) {
    run_mgm(state, 1);
}

// The fast path in one form (second argument: MagmaPath; 2 SSSE3, 3 AVX2).
void BM_MagmaMGM_FastPath(benchmark::State& state) {
    if (magma_force_path(static_cast<int32_t>(state.range(1))) != 0) {
        state.SkipWithError("path missing in this build or processor");
        return;
    }
    run_mgm(state, 1);
    magma_force_path(MAGMA_PATH_AUTO);
}

}  // namespace

BENCHMARK(BM_MagmaMGM_Table)->Arg(1400)->Arg(16384);
BENCHMARK(BM_MagmaMGM_Fast)->Arg(1400)->Arg(16384);
BENCHMARK(BM_MagmaMGM_FastPath)->Args({16384, MAGMA_PATH_SSSE3})->Args({16384, MAGMA_PATH_AVX2});
