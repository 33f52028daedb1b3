// Speed of the frame path's own machinery: the packet buffer pool under a
// steady load of mixed blocks, and one frame's trip from its producer
// through the send list, the glue and the completion back to the pool.
//
// Glue: the minimal one of kernel_bench_glue.cpp (malloc, in-slot spin
// locks, buffers completed at once; no accounting, misuse tracking or frame
// capture), not the test harness, so that the figures are the core's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cli_vmem.h"
#include "kernel_bench_glue.h"
#include "kernel_support.h"

namespace {

// Sizes a packet path asks for: small records, full frames, reassembly
// buffers.
std::vector<uint32_t> MixedSizes(size_t n) {
    std::mt19937 rng(7);
    std::vector<uint32_t> sizes(n);
    for (auto& s : sizes) {
        switch (rng() % 4) {
            case 0:
                s = 16 + rng() % 112;
                break;
            case 1:
            case 2:
                s = 60 + rng() % 1455;
                break;
            default:
                s = 1514 + rng() % 8000;
                break;
        }
    }
    return sizes;
}

void BM_PoolAllocFree(benchmark::State& state) {
    MVCreatePool();
    const std::vector<uint32_t> sizes = MixedSizes(4096);
    std::vector<void*> live(static_cast<size_t>(state.range(0)), nullptr);
    size_t i = 0;
    for (auto& p : live) {
        p = MVAlloc(sizes[i++ % sizes.size()]);
    }
    size_t slot = 0;
    for (auto _ : state) {
        MVFree(live[slot]);
        live[slot] = MVAlloc(sizes[i++ % sizes.size()]);
        benchmark::DoNotOptimize(live[slot]);
        slot = (slot * 7 + 3) % live.size();  // free in scattered order
    }
    for (void* p : live) {
        MVFree(p);
    }
    MVDestroyPool();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolAllocFree)->Arg(16)->Arg(128);

void BM_FrameSendAndComplete(benchmark::State& state) {
    ktest::StartFramePath();
    AdapterListEntry* eth0 =
        ktest::BindTestAdapter(benchglue::Device(0), "eth0", AD_TYPE_ETHERNET, nullptr);
    const uint64_t handed_before = benchglue::HandedOver();
    const ktest::Bytes frame = ktest::EthernetFrame(
        {2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2}, ETHERTYPE_IPV4,
        ktest::Ipv4Udp(0x0A000001, 0x0A000002, 87, 40000,
                       ktest::Bytes(static_cast<size_t>(state.range(0)) - 42, 0x61)));
    for (auto _ : state) {
        ktest::ProduceFrame(eth0, PORT_SIDE_NETWORK, frame);
        Zorv_net_inputoutput_CheckQueue();
    }
    if (benchglue::HandedOver() - handed_before != static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("a frame was not handed to the glue");
    }
    ktest::UnbindTestAdapter(eth0);
    ktest::StopFramePath();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameSendAndComplete)->Arg(64)->Arg(1514);

}  // namespace
