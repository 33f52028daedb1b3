// Throughput of the Magma modes over 16 KiB buffers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gost/magma_common.h"
#include "gost/msk_drv.h"

namespace {

// Measures Magma modes on one fixed buffer size. Each benchmark builds its own Input with a
// reproducible key, IV and data, runs one mode over the whole buffer per iteration, and reports
// the bytes through Finish. Input is built before the loop, so filling it is not timed.
constexpr size_t kBufferSize = 16 * 1024;

struct Input {
    std::vector<uint8_t> key = std::vector<uint8_t>(32);
    std::vector<uint8_t> iv = std::vector<uint8_t>(8);
    std::vector<uint8_t> buf = std::vector<uint8_t>(kBufferSize);
    // The lambda holds x by reference, so the three fills draw on one sequence: 32 bytes for the
    // key, the next 8 for the IV, then 16384 for the buffer. Reordering them changes all three.
    Input() {
        uint32_t x = 0x12345678;
        auto next = [&x] { return static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24); };
        for (auto& b : key)
            b = next();
        for (auto& b : iv)
            b = next();
        for (auto& b : buf)
            b = next();
    }
};

void Finish(benchmark::State& state) {
    // The size is the constant, since the only argument used here, in BM_MagmaCTR_Path, is a path
    // number.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kBufferSize));
}

void BM_MagmaECB(benchmark::State& state) {
    Input in;
    const uint32_t* table = magma_get_UZ();
    for (auto _ : state) {
        // One call per 8-byte block in place: 2048 calls, the last at offset 16376. kBufferSize
        // must stay a multiple of 8, or the last block would run past the buffer. Each iteration
        // encrypts the previous one's output.
        for (size_t i = 0; i < kBufferSize; i += 8) {
            gostcrypt(table, in.key.data(), &in.buf[i], &in.buf[i]);
        }
        benchmark::ClobberMemory();
    }
    Finish(state);
}
BENCHMARK(BM_MagmaECB);

void BM_MagmaCTR(benchmark::State& state) {
    Input in;
    for (auto _ : state) {
        magma_ctr(0x12345678, 0, in.key.data(), in.buf.data(), kBufferSize);
        benchmark::ClobberMemory();
    }
    Finish(state);
}
BENCHMARK(BM_MagmaCTR);

// CTR on each path (argument: MagmaPath; 1 table, 2 SSSE3, 3 AVX2).
void BM_MagmaCTR_Path(benchmark::State& state) {
    if (magma_force_path(static_cast<int32_t>(state.range(0))) != 0) {
        state.SkipWithError("path missing in this build or processor");
        return;
    }
    Input in;
    for (auto _ : state) {
        magma_ctr(0x12345678, 0, in.key.data(), in.buf.data(), kBufferSize);
        benchmark::ClobberMemory();
    }
    // Restores the automatic choice, so that benchmarks run afterwards are not held to this path.
    magma_force_path(MAGMA_PATH_AUTO);
    Finish(state);
}
BENCHMARK(BM_MagmaCTR_Path)->Arg(MAGMA_PATH_TABLE)->Arg(MAGMA_PATH_SSSE3)->Arg(MAGMA_PATH_AVX2);

void BM_MagmaOFB(benchmark::State& state) {
    Input in;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            magma_ofb(in.key.data(), in.buf.data(), kBufferSize, in.iv.data()));
        benchmark::ClobberMemory();
    }
    Finish(state);
}
BENCHMARK(BM_MagmaOFB);

void BM_MagmaCMAC(benchmark::State& state) {
    Input in;
    uint8_t mac[8];
    for (auto _ : state) {
        // Handing the result to DoNotOptimize keeps the compiler from discarding the call as
        // unused.
        benchmark::DoNotOptimize(magma_cmac(in.key.data(), in.buf.data(), kBufferSize, mac));
    }
    Finish(state);
}
BENCHMARK(BM_MagmaCMAC);

void BM_MagmaCTRACPKM(benchmark::State& state) {
    Input in;
    for (auto _ : state) {
        magma_ctracpkm_msb(0x78563412, in.key.data(), in.buf.data(), kBufferSize);
        benchmark::ClobberMemory();
    }
    Finish(state);
}
BENCHMARK(BM_MagmaCTRACPKM);

}  // namespace
