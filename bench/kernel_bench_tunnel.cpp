// Cost of the tunnel's data protection: one packet protected by
// GuardTreatSendPack and opened again by GuardTreatRecvPack (the receive
// keys and nonce are the sending side's, so the core opens its own output),
// beside two raw magmamgm_aead calls (seal, open) over the same payload
// measured in the same run.
//
// Arguments: inner UDP payload bytes, MGM path (1 table, 0 the fast path the
// processor offers). Counters: pps (protected and opened packets a second)
// and ratio (time of one trip through the core / time of the raw pair).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "DrvSettings.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "gost/magma_common.h"
#include "gost/magmamgm.h"
#include "kernel_support.h"
#include "thread_clock.h"

namespace {

constexpr uint32_t kGateway = 0xC0A80001;

// A connected session whose receive side holds the send side's keys.
struct Session {
    FilterAdapter adapter = {};
    std::vector<uint8_t> send_buffer = std::vector<uint8_t>(FILTER_COMPACK_SIZE);

    Session() {
        std::memset(&client, 0, sizeof(client));
        adapter.ad_filterstate = AD_STATE_READY;
        adapter.ad_maxframelen = 1514;
        client.state = CLIENT_STATE_CONNECTED;
        client.tunnel_flags = TUNNEL_PROTECTION_ON;
        client.cur_adapter = &adapter;
        client.proto_flags = PROTO_MGM;
        client.session_id = 0x5e55101d;
        client.local_port = 40000;
        StoreLE32(client.config + CFG_MAGIC, 0xb0ca0010);
        StoreLE32(client.config + CFG_GATEWAY, kGateway);
        for (int i = 0; i < 32; ++i) {
            client.base_key[i] = static_cast<uint8_t>(3 * i + 1);
            client.send_data_key[i] = static_cast<uint8_t>(0xA5 ^ i);
        }
        std::memcpy(client.recv_data_key, client.send_data_key, 32);
        for (int i = 0; i < 16; ++i) {
            client.client_nonce[i] = static_cast<uint8_t>(0x10 + i);
        }
        std::memcpy(client.gw_nonce, client.client_nonce, 16);
        GuardResetReplayWindow();
        compack = send_buffer.data();
    }
    ~Session() {
        compack = nullptr;
        std::memset(&client, 0, sizeof(client));
    }
};

// The record of an IPv4 packet without a link header.
IPPacket Record(uint8_t* ip, uint32_t total) {
    IPPacket p = {};
    p.ip_header = ip;
    p.header_len = 20;
    p.payload_len = total - 20;
    p.protocol = ip[9];
    p.src_addr = LoadBE32(ip + 12);
    p.dst_addr = LoadBE32(ip + 16);
    p.addr_index = -1;
    return p;
}

// One seal and one open of len bytes with MGM, the nonce moved on each time.
struct RawPair {
    explicit RawPair(size_t n) : len(n), data(n, 3) {}
    void operator()() {
        magmamgm_aead(key.data(), data.data(), static_cast<uint32_t>(len), nonce.data(), aad.data(),
                      static_cast<uint32_t>(aad.size()), tag, 1);
        magmamgm_aead(key.data(), data.data(), static_cast<uint32_t>(len), nonce.data(), aad.data(),
                      static_cast<uint32_t>(aad.size()), tag, 0);
        ++nonce[0];
        benchmark::DoNotOptimize(tag);
    }
    size_t len;
    std::vector<uint8_t> key = std::vector<uint8_t>(32, 0x5A), nonce = std::vector<uint8_t>(8, 1),
                         aad = std::vector<uint8_t>(14, 2), data;
    uint8_t tag[8] = {};
};

// Nanoseconds of one raw pair, measured over enough pairs to take about
// 20 ms of processor time.
double RawPairNs(size_t len) {
    RawPair pair(len);
    for (size_t n = 64;; n *= 4) {
        const double start = benchclock::ThreadNs();
        for (size_t i = 0; i < n; ++i) {
            pair();
        }
        const double ns = benchclock::ThreadNs() - start;
        if (ns > 20e6 || n > (size_t{1} << 24)) {
            return ns / static_cast<double>(n);
        }
    }
}

bool ChoosePath(benchmark::State& state) {
    const bool table = state.range(1) == 1;
    if (!table && !magma_support_fast_MGM()) {
        state.SkipWithError("processor lacks the fast MGM path");
        return false;
    }
    magma_force_path(table ? MAGMA_PATH_TABLE : MAGMA_PATH_AUTO);
    return true;
}

void BM_TunnelProtectUnprotect(benchmark::State& state) {
    if (!ChoosePath(state)) {
        return;
    }
    const size_t len = static_cast<size_t>(state.range(0));
    Session session;
    std::vector<uint8_t> inner =
        ktest::Ipv4Udp(0x0A000005, 0xAC100001, 5000, 53, std::vector<uint8_t>(len, 0x61));
    const double raw_ns = RawPairNs(len);

    const double start = benchclock::ThreadNs();
    for (auto _ : state) {
        IPPacket out = Record(inner.data(), static_cast<uint32_t>(inner.size()));
        const uint32_t udp_len = GuardTreatSendPack(&out);
        IPPacket in = Record(compack, 20 + udp_len);
        if (udp_len == 0 || GuardTreatRecvPack(&in) != 0) {
            state.SkipWithError("the core did not open its own message");
            break;
        }
        benchmark::DoNotOptimize(in.payload_len);
    }
    const double ns = benchclock::ThreadNs() - start;
    magma_force_path(MAGMA_PATH_AUTO);
    const double per_trip = ns / static_cast<double>(state.iterations());
    state.counters["pps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ratio"] = per_trip / raw_ns;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}
BENCHMARK(BM_TunnelProtectUnprotect)
    ->ArgNames({"payload", "table"})
    ->ArgsProduct({{64, 512, 1400}, {0, 1}});

// The raw pair alone, for reference in the same run.
void BM_RawMgmPair(benchmark::State& state) {
    if (!ChoosePath(state)) {
        return;
    }
    RawPair pair(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        pair();
    }
    magma_force_path(MAGMA_PATH_AUTO);
    state.counters["pps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawMgmPair)->ArgNames({"payload", "table"})->ArgsProduct({{64, 512, 1400}, {0, 1}});

}  // namespace
