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
// sessions and the same pattern, measured in turns with it in the same run.
// The tick does not move during a run: the sweep is once per tick, not per
// packet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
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

// A second table, parked outside the firewall's globals; Swap trades it
// with the one in use.
struct ParkedTable {
    FirewallSession* buckets[FW_BUCKETS] = {};
    SessionBlock* blocks = nullptr;

    void Swap() {
        std::swap_ranges(buckets, buckets + FW_BUCKETS, fw_harray);
        std::swap(blocks, sessionblocksbuffer);
    }
};

// Replays packets of `order` from *next on: processor nanoseconds of
// `count` packets; *refused gets any refusal.
double Replay(const std::vector<uint32_t>& order, size_t* next, size_t count, int32_t* refused) {
    ktest::Bytes ack = Segment(0x10);
    const double start = benchclock::ThreadNs();
    for (size_t i = 0; i < count; ++i) {
        Address(ack, order[(*next)++ % kPackets]);
        *refused |= Check(ack);
    }
    return benchclock::ThreadNs() - start;
}

// Packets between two turns of the peer.
constexpr size_t kRound = 16384;

void BM_FirewallLookup(benchmark::State& state) {
    const auto sessions = static_cast<uint32_t>(state.range(0));
    const int64_t pattern = state.range(1);
    // The peer, 100 sessions with the same pattern, is measured in turns
    // with the table under test, so that load elsewhere on the machine
    // weighs on both alike.
    ParkedTable peer;
    const bool filled = Fill(100) && (peer.Swap(), Fill(sessions));
    if (!filled) {
        FIREWALL_DeInitialize();
        peer.Swap();
        FIREWALL_DeInitialize();
        state.SkipWithError("the table refused a session");
        return;
    }
    const std::vector<uint32_t> order = Order(sessions, pattern);
    const std::vector<uint32_t> peer_order = Order(100, pattern);
    ktest::Bytes ack = Segment(0x10);
    size_t next = 0, peer_next = 0;
    int32_t refused = 0;
    double ns = 0, peer_ns = 0;
    double start = benchclock::ThreadNs();
    for (auto _ : state) {
        Address(ack, order[next++ % kPackets]);
        refused |= Check(ack);
        if (next % kRound == 0) {
            ns += benchclock::ThreadNs() - start;
            state.PauseTiming();
            peer.Swap();
            peer_ns += Replay(peer_order, &peer_next, kRound, &refused);
            peer.Swap();
            state.ResumeTiming();
            start = benchclock::ThreadNs();
        }
    }
    ns += benchclock::ThreadNs() - start;
    if (peer_next == 0) {
        peer.Swap();
        peer_ns = Replay(peer_order, &peer_next, kRound, &refused);
        peer.Swap();
    }
    FIREWALL_DeInitialize();
    peer.Swap();
    FIREWALL_DeInitialize();
    if (refused) {
        state.SkipWithError("an ACK of an established session was refused");
        return;
    }
    state.counters["pps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ratio"] = (ns / static_cast<double>(next)) /
                              (peer_ns / static_cast<double>(peer_next));
}
BENCHMARK(BM_FirewallLookup)
    ->ArgNames({"sessions", "random"})
    ->ArgsProduct({{100, 10000, 65536}, {0, 1}});

}  // namespace
