// Throughput of the hashes and the CRC-32 over 16 KiB and 1 MiB messages.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gost/fcs32cc.h"
#include "gost/hash32.h"
#include "gost/hash3411.h"
#include "gost/uzmake.h"

namespace {

// Measures hashing speed on repeatable input. Message fills a buffer from a fixed seed, so each
// run hashes the same bytes for a given size. Each benchmark prepares its message before the timed
// loop, then computes one complete digest or checksum per iteration and reports the bytes covered.
// The Streebog variants share one loop, and the path variants wrap it between forcing a
// compression path and returning to the automatic choice.
std::vector<uint8_t> Message(size_t n) {
    std::vector<uint8_t> m(n);
    uint32_t x = 0x9E3779B9;
    // The top byte of the 32-bit state is used because the low bits of such a generator repeat
    // after short periods.
    for (auto& b : m)
        b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
    return m;
}

void Finish(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Streebog (256- or 512-bit) of msg once per iteration.
void RunStreebog(benchmark::State& state, const std::vector<uint8_t>& msg, bool wide) {
    uint8_t out[64];
    for (auto _ : state) {
        // Opening and closing the context inside the loop counts setup and finalisation too, which
        // weigh more at 16 KiB than at 1 MiB.
        Hash3411Context ctx;
        wide ? Hash3411_512Open(&ctx) : Hash3411Open(&ctx);
        Hash3411(&ctx, msg.data(), static_cast<int32_t>(msg.size()));
        wide ? Hash3411_512Close(&ctx, out) : Hash3411Close(&ctx, out);
        benchmark::DoNotOptimize(out);
    }
    // Uses msg.size(), not Finish, because in the path benchmarks range(0) is a path number:
    // Finish would count 1 or 2 bytes per iteration instead of 1048576.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(msg.size()));
}

void BM_Streebog256(benchmark::State& state) {
    RunStreebog(state, Message(static_cast<size_t>(state.range(0))), false);
}

void BM_Streebog512(benchmark::State& state) {
    RunStreebog(state, Message(static_cast<size_t>(state.range(0))), true);
}

// Streebog over 1 MiB on one path (1 table, 2 AVX-512).
void RunStreebogOnPath(benchmark::State& state, bool wide) {
    if (hash3411_force_path(static_cast<int32_t>(state.range(0))) != 0) {
        state.SkipWithError("path missing in this build or processor");
        return;
    }
    RunStreebog(state, Message(size_t{1} << 20), wide);
    // The forced path outlasts this call, so without the reset later Streebog benchmarks would run
    // on it.
    hash3411_force_path(HASH3411_PATH_AUTO);
}

void BM_Streebog256_Path(benchmark::State& state) {
    RunStreebogOnPath(state, false);
}

void BM_Streebog512_Path(benchmark::State& state) {
    RunStreebogOnPath(state, true);
}

// GOST R 34.11-94 with the hash tool's S-box.
void BM_Gost94(benchmark::State& state) {
    const auto msg = Message(static_cast<size_t>(state.range(0)));
    std::vector<uint32_t> table(GOST_ROUND_TABLE_WORDS);
    // The table is built once before the loop, so its cost stays out of the figure.
    MAKEUZ4K(table.data(), f2009uz_v);
    uint8_t out[32];
    for (auto _ : state) {
        Hash32Context ctx;
        Hash32Open(&ctx, table.data());
        Hash32(&ctx, msg.data(), static_cast<uint32_t>(msg.size()));
        Hash32Close(&ctx, out);
        benchmark::DoNotOptimize(out);
    }
    Finish(state);
}

void BM_CRC32(benchmark::State& state) {
    const auto msg = Message(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FCS32(msg.data(), static_cast<int32_t>(msg.size())));
    }
    Finish(state);
}

BENCHMARK(BM_Streebog256)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Streebog512)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_Streebog256_Path)->Arg(HASH3411_PATH_TABLE)->Arg(HASH3411_PATH_AVX512);
BENCHMARK(BM_Streebog512_Path)->Arg(HASH3411_PATH_TABLE)->Arg(HASH3411_PATH_AVX512);
BENCHMARK(BM_Gost94)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_CRC32)->Arg(16 << 10)->Arg(1 << 20);

}  // namespace
