// The frame entry for the kernel core's wire-path targets: an IPv4 packet
// handed to the receive handler of an adapter of each link type (Ethernet II,
// an Ethernet adapter's LLC/SNAP frame, the EtherType-only, raw IP and PPP
// adapters), and the accounting check that follows every input: every pool
// byte, packet buffer and lock is back and the glue saw no misuse.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "fuzz_support.h"
#include "kernel_glue.h"
#include "kernel_support.h"

namespace kframe {

using Bytes = std::vector<uint8_t>;

enum Link : uint8_t { kEthernet, kSnap, kEtherType, kRawIp, kPpp, kLinks };

struct Entry {
    AdapterListEntry* eth = nullptr;  // the target's own Ethernet adapter
    AdapterListEntry* others[3] = {};  // EtherType, raw IP, PPP
    size_t netbufs = 0;
    size_t locks = 0;
    uint64_t pool = 0;
};

// Binds the adapters of the other link types beside the target's Ethernet
// adapter, all with the filter core's receive handler.
inline void Bind(Entry* e, AdapterListEntry* eth) {
    e->eth = eth;
    const uint8_t types[3] = {AD_TYPE_ETHERTYPE, AD_TYPE_RAWIP, AD_TYPE_PPP};
    const char* names[3] = {"fe-et", "fe-raw", "fe-ppp"};
    for (int i = 0; i < 3; ++i) {
        e->others[i] = ktest::BindTestAdapter(kglue::MakeDevice(names[i]), names[i], types[i]);
        FUZZ_CHECK(e->others[i] != nullptr);
    }
}

// Takes what every input must give back: call once the target's set-up is
// done.
inline void Baseline(Entry* e) {
    e->netbufs = kglue::LiveNetBufs();
    e->locks = kglue::LiveLocks();
    e->pool = ktest::PoolFree();
}

// The bytes the adapter of `link` delivers for the packet.
inline Bytes Framed(Link link, std::string_view ip) {
    static const uint8_t macs[12] = {2, 0, 0, 0, 0, 0x0A, 2, 0, 0, 0, 0, 1};
    Bytes f;
    switch (link) {
        case kEthernet:
            f.assign(macs, macs + 12);
            f.insert(f.end(), {0x08, 0x00});
            break;
        case kSnap:
            f.assign(macs, macs + 12);
            f.push_back(static_cast<uint8_t>((ip.size() + 8) >> 8));
            f.push_back(static_cast<uint8_t>(ip.size() + 8));
            f.insert(f.end(), {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00});
            break;
        case kEtherType:
            f = {0x08, 0x00};
            break;
        case kPpp:
            f = {0x00, 0x21};
            break;
        default:
            break;
    }
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}

// The packet from side `dir` (0 network, 1 host) on the adapter of `link`;
// the verdict, which must be one the glue knows.
inline int32_t Inject(Entry* e, uint8_t link, int32_t dir, std::string_view ip) {
    const Link l = static_cast<Link>(link % kLinks);
    AdapterListEntry* a = l == kEthernet || l == kSnap ? e->eth : e->others[l - kEtherType];
    const int32_t verdict = kglue::Inject(a->netdev, dir & 1, Framed(l, ip));
    FUZZ_CHECK(verdict == RECV_PASS || verdict == RECV_TAKEN || verdict == RECV_NOT_HANDLED);
    return verdict;
}

// Sends what the core queued and completes it.
inline void Settle() {
    Zorv_net_inputoutput_CheckQueue();
    kglue::CompleteAll();
    kglue::ClearCaptured();
}

// A connected tunnel with data protection on under fixed keys (session 77),
// as the wire-path targets share it; the caller holds filter lock 0 and sets
// the addresses and the tunnel's adapter.
inline void ProtectWithFixedKeys() {
    client.state = CLIENT_STATE_CONNECTED;
    client.tunnel_flags = TUNNEL_PROTECTION_ON;
    client.session_id = 77;
    StoreLE32(client.config + CFG_MAGIC, 0xb0ca0010);
    std::memset(client.base_key, 0x21, 32);
    std::memset(client.send_data_key, 0x43, 32);
    std::memset(client.recv_data_key, 0x43, 32);
    std::memset(client.client_nonce, 0x65, 16);
    std::memset(client.gw_nonce, 0x87, 16);
}

// Frees what the IP path's reassembly holds on both sides.
inline void ResetReassembly() {
    DrvFilterLock(FILTER_LOCK_PACKET);
    IPStop(&ipinfo[PORT_SIDE_HOST]);
    IPStop(&ipinfo[PORT_SIDE_NETWORK]);
    IPStart(&ipinfo[PORT_SIDE_HOST]);
    IPStart(&ipinfo[PORT_SIDE_NETWORK]);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

// After the input (and after the target cleared the state it keeps across
// packets): everything is back.
inline void CheckReturned(const Entry* e) {
    FUZZ_CHECK(kglue::Violations().empty());
    FUZZ_CHECK(kglue::LocksHeldByThisThread() == 0);
    FUZZ_CHECK(kglue::LiveLocks() == e->locks);
    FUZZ_CHECK(kglue::LiveNetBufs() == e->netbufs);
    FUZZ_CHECK(ktest::PoolFree() == e->pool);
}

}  // namespace kframe
