// GOST R 34.10 on tc26 paramSetA: signing, verification and VKO.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include "gost/mtell2012_256.h"
#include "gost/paramsets.h"

namespace {

// Fixed inputs: any numbers below q serve.
const uint8_t kD[32] = {0x28, 0x3b, 0xec, 0x91, 0x98, 0xce, 0x19, 0x1d, 0xee, 0x7e, 0x39,
                        0x49, 0x1f, 0x96, 0x60, 0x1b, 0xc1, 0x72, 0x9a, 0xd3, 0x9d, 0x35,
                        0xed, 0x10, 0xbe, 0xb9, 0x9b, 0x78, 0xde, 0x9a, 0x92, 0x1a};
// Serves as the per-signature number when signing and as the other side's private key in the VKO
// benchmark.
const uint8_t kK[32] = {0xb3, 0xea, 0xdc, 0x94, 0x45, 0x92, 0xed, 0x4f, 0xe6, 0x7f, 0x5b,
                        0xe9, 0x14, 0x38, 0xe3, 0x6d, 0x95, 0x7b, 0xcc, 0x6f, 0xcf, 0xc8,
                        0x23, 0x28, 0x12, 0xd3, 0xbc, 0x20, 0x9b, 0x5c, 0x10, 0x27};
// Passed as the digest to be signed and checked; no hashing is timed.
const uint8_t kE[32] = {0xe5, 0x3e, 0x04, 0x2b, 0x67, 0xe6, 0xec, 0x67, 0x8e, 0x2e, 0x02,
                        0xb1, 0x2a, 0x03, 0x52, 0xce, 0x1f, 0xc6, 0xee, 0xe0, 0x52, 0x9c,
                        0xc0, 0x88, 0x11, 0x9a, 0xd8, 0x72, 0xb3, 0xc1, 0xfb, 0x2d};

// Called inside the timed loops, so the cost of the lookup is part of each result.
const R3410ParamSet* ParamSetA() {
    return R34101_SelectParams(1148);
}

void BM_PubKey256(benchmark::State& state) {
    uint8_t pub[64];
    for (auto _ : state) {
        R3410_256_PubKey(ParamSetA(), pub, kD);
        // Marks the result as used, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(pub);
    }
}
BENCHMARK(BM_PubKey256);

void BM_Sign256(benchmark::State& state) {
    uint8_t sig[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(R3410_256_Sign(ParamSetA(), sig, kE, kK, kD));
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_Sign256);

// The key and one signature are made before the loop, so only the check is timed. Zero means
// success for both signing and checking.
void BM_Verify256(benchmark::State& state) {
    uint8_t pub[64], sig[64];
    R3410_256_PubKey(ParamSetA(), pub, kD);
    if (R3410_256_Sign(ParamSetA(), sig, kE, kK, kD) != 0) {
        state.SkipWithError("signing failed");
        return;
    }
    for (auto _ : state) {
        int32_t rc = R3410_256_Check(ParamSetA(), kE, sig, pub);
        if (rc != 0) {
            state.SkipWithError("verification failed");
            // SkipWithError does not leave the loop by itself, hence the break.
            break;
        }
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_Verify256);

// VKO with a UKM (x || y of the shared point), including the peer check.
void BM_VKO256(benchmark::State& state) {
    uint8_t peer[64], out[64];
    // The peer's public key comes from kK, while the loop uses kD as its own private key.
    R3410_256_PubKey(ParamSetA(), peer, kK);
    // The remaining 24 bytes are zero.
    const uint8_t ukm[32] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        int32_t rc = R3410_256_DHShareKey(ParamSetA(), out, kD, peer, ukm);
        if (rc != 0) {
            state.SkipWithError("key agreement failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_VKO256);

}  // namespace

