// Cost of the firewall's session lookup: FIREWALL_CheckPacket on an ACK of
// an established TCP session, with 100, 10,000 and 65,536 sessions in the
// table (65,536 fills it: 512 blocks of 128). Every session has its own
// remote address, since the buckets are chosen by the addresses alone.
//
// Patterns: 0 — the packets belong to 64 active flows among idle sessions
// (move-to-front keeps them at the heads of their chains); 1 — every packet
// belongs to a session chosen at random, so the walk grows with the chains
// (sessions / 4096 on average, the bucket count being fixed).
// Counters: pps, and ratio: the cost of one packet over its cost with 100
// sessions and the same pattern, measured once in the same run. The tick does not
// move during a run: the sweep is once per tick, not per packet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "firewall.h"
#include "kernel_support.h"
#include "thread_clock.h"

namespace {

constexpr uint32_t kLocal = 0x0A000001;
constexpr uint32_t kFirstRemote = 0x0B000000;
constexpr uint32_t kDestinationAt = 14 + 16;  // the remote address in a frame sent by the host
constexpr size_t kActiveFlows = 64;
constexpr size_t kPackets = size_t{1} << 16;  // length of the replayed sequence

ktest::Bytes Segment(uint8_t flags) {
    ktest::TcpFields t;
    t.sport = 40000;
    t.dport = 443;
    t.seq = 1000;
    t.ack = 5000;
    t.flags = flags;
    return ktest::EthernetFrame({2, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 1}, ETHERTYPE_IPV4,
                                ktest::Ipv4Tcp(kLocal, kFirstRemote, t, {}));
}

void Address(ktest::Bytes& frame, uint32_t remote) {
    StoreBE32(frame.data() + kDestinationAt, remote);
}

int32_t Check(ktest::Bytes& frame) {
    FirewallSession* s = nullptr;
    return FIREWALL_CheckPacket(FW_KIND_LOCAL, nullptr, frame.data(), frame.data() + 14,
                                static_cast<uint32_t>(frame.size()), 1, &s);
}

// A fresh table of `sessions` established connections from the host, each
// opened as the host's stack does it (SYN, SYN again, ACK). False when one
// was refused.
bool Fill(uint32_t sessions) {
    FIREWALL_DeInitialize();
    if (FIREWALL_Initialize() != 0) {
        return false;
    }
    ktest::Bytes syn = Segment(0x02), ack = Segment(0x10);
    for (uint32_t i = 0; i < sessions; ++i) {
        Address(syn, kFirstRemote + i);
        Address(ack, kFirstRemote + i);
        if (Check(syn) != 0 || Check(syn) != 0 || Check(ack) != 0) {
            return false;
        }
    }
    uint32_t held = 0;
    FIREWALL_GetInformation(&held, nullptr, nullptr, nullptr);
    return held == sessions;
}

// The remote addresses of the replayed packets.
std::vector<uint32_t> Order(uint32_t sessions, int64_t pattern) {
    std::mt19937 rng(25);
    std::vector<uint32_t> order(kPackets);
    if (pattern == 0) {
        std::vector<uint32_t> active(kActiveFlows);
        for (auto& a : active) {
            a = kFirstRemote + rng() % sessions;
        }
        for (size_t k = 0; k < kPackets; ++k) {
            order[k] = active[rng() % kActiveFlows];
        }
    } else {
        for (auto& o : order) {
            o = kFirstRemote + rng() % sessions;
        }
    }
    return order;
}

// Nanoseconds of one packet with `sessions` in the table, over about 40 ms
// of processor time; 0 when the table could not be filled or a packet was
// refused.
double PerPacketNs(uint32_t sessions, int64_t pattern) {
    if (!Fill(sessions)) {
        return 0;
    }
    const std::vector<uint32_t> order = Order(sessions, pattern);
    ktest::Bytes ack = Segment(0x10);
    for (size_t n = kPackets;; n *= 2) {
        int32_t refused = 0;
        const double start = benchclock::ThreadNs();
        for (size_t k = 0; k < n; ++k) {
            Address(ack, order[k % kPackets]);
            refused |= Check(ack);
        }
        const double ns = benchclock::ThreadNs() - start;
        if (refused) {
            return 0;
        }
        if (ns > 40e6 || n > (size_t{1} << 26)) {
            return ns / static_cast<double>(n);
        }
    }
}

// The peer of a pattern: its cost with 100 sessions, the median of five
// measurements (a burst of load elsewhere moves one of them), taken once a
// run.
double PeerNs(int64_t pattern) {
    static double peer[2] = {0, 0};
    double& p = peer[pattern != 0];
    if (p == 0) {
        double ns[5];
        for (double& n : ns) {
            n = PerPacketNs(100, pattern);
        }
        std::sort(std::begin(ns), std::end(ns));
        p = ns[2];
    }
    return p;
}

void BM_FirewallLookup(benchmark::State& state) {
    const auto sessions = static_cast<uint32_t>(state.range(0));
    const int64_t pattern = state.range(1);
    const double peer_ns = PeerNs(pattern);
    if (peer_ns == 0 || !Fill(sessions)) {
        state.SkipWithError("the table refused a session");
        FIREWALL_DeInitialize();
        return;
    }
    const std::vector<uint32_t> order = Order(sessions, pattern);
    ktest::Bytes ack = Segment(0x10);
    size_t k = 0;
    int32_t refused = 0;
    const double start = benchclock::ThreadNs();
    for (auto _ : state) {
        Address(ack, order[k++ % kPackets]);
        refused |= Check(ack);
    }
    const double ns = benchclock::ThreadNs() - start;
    FIREWALL_DeInitialize();
    if (refused) {
        state.SkipWithError("an ACK of an established session was refused");
        return;
    }
    state.counters["pps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ratio"] = ns / static_cast<double>(state.iterations()) / peer_ns;
}
BENCHMARK(BM_FirewallLookup)
    ->ArgNames({"sessions", "random"})
    ->ArgsProduct({{100, 10000, 65536}, {0, 1}});

}  // namespace
