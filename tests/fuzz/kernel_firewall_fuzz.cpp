// The firewall's packet check on frames of either direction and session
// kind, with timer ticks and timeout settings taken from the input; after
// every input the table's invariants hold: block counts match the bucket
// chains, close lists are sorted and consistent, chains link both ways.
//
// Input: a list of records: op (1 byte; bits 0-1: 0 frame, 1 ticks, 2
// settings; bit 2 direction, bit 3 kind, bit 4 through the UDP tracker in
// place of the packet check), then for a frame a length (1 byte, plus 14)
// and the IPv4 packet after a fixed Ethernet header, for ticks their number
// (1 byte), for settings five words (u16 each). The UDP tracker gets what
// the IPv4 check would hand a tracker: a header and a total length within
// the packet. A frame op with bit 5 set goes through the frame entry
// instead, from the side of bit 2, on an adapter of the link type of bits
// 6-7 (Ethernet II, EtherType only, raw IP, PPP); afterwards every pool
// byte, packet buffer and lock must be back.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cli_vmem.h"
#include "firewall.h"
#include "firewall_defaults.h"
#include "fuzz_support.h"
#include "fw_ip.h"
#include "fw_udp.h"
#include "kernel_frame_entry.h"
#include "kernel_glue.h"
#include "kernel_support.h"

namespace {

AdapterListEntry* eth = nullptr;
kframe::Entry* entry = nullptr;
constexpr uint8_t kLinks[4] = {kframe::kEthernet, kframe::kEtherType, kframe::kRawIp,
                               kframe::kPpp};

void CheckTable() {
    uint32_t in_chains = 0;
    for (uint32_t i = 0; i < FW_BUCKETS; ++i) {
        FirewallSession* prev = nullptr;
        for (FirewallSession* s = fw_harray[i]; s; s = s->hash_next) {
            FUZZ_CHECK(s->hash_prev == prev);
            FUZZ_CHECK(FIREWALL_Hash(s->local_ip, s->remote_ip, s->protocol) == i);
            prev = s;
            ++in_chains;
        }
    }
    uint32_t counted = 0;
    for (SessionBlock* b = sessionblocksbuffer; b; b = b->next) {
        FUZZ_CHECK(b->count <= FW_BLOCK_SESSIONS);
        counted += b->count;
        FirewallSession* prev = nullptr;
        for (FirewallSession* s = b->close_head; s; s = s->close_next) {
            FUZZ_CHECK(s->block == b);
            FUZZ_CHECK(s->close_prev == prev);
            FUZZ_CHECK(s->close_tick != 0);
            FUZZ_CHECK(!prev || prev->close_tick <= s->close_tick);
            prev = s;
        }
    }
    FUZZ_CHECK(counted == in_chains);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    if (Zorv_init_module() != 0) {
        fprintf(stderr, "kernel_firewall_fuzz: the module does not load\n");
        return 1;
    }
    eth = ktest::BindTestAdapter(kglue::MakeDevice("eth0"), "eth0", AD_TYPE_ETHERNET);
    FUZZ_CHECK(eth != nullptr);
    entry = new kframe::Entry;
    kframe::Bind(entry, eth);
    kframe::Baseline(entry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    DrvFilterLock(FILTER_LOCK_PACKET);
    while (!in.empty()) {
        const uint8_t op = in.byte();
        switch (op & 3) {
            case 0: {
                const std::string_view packet = in.bytes(in.byte());
                if (op & 0x20) {
                    DrvFilterUnLock(FILTER_LOCK_PACKET);
                    kframe::Inject(entry, kLinks[op >> 6], (op >> 2) & 1, packet);
                    kframe::Settle();
                    DrvFilterLock(FILTER_LOCK_PACKET);
                    break;
                }
                std::vector<uint8_t> frame = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x00};
                frame.insert(frame.end(), packet.begin(), packet.end());
                FirewallSession* s = nullptr;
                if (op & 0x10) {
                    uint8_t* ip = frame.data() + 14;
                    const uint32_t room = static_cast<uint32_t>(packet.size());
                    const uint32_t hl = room ? (ip[0] & 0x0Fu) * 4u : 0;
                    const uint32_t total = room >= 4 ? LoadBE16(ip + 2) : 0;
                    if (room >= 20 && hl <= room && total <= room) {
                        const int32_t r = FW_UDP_CheckPacket((op >> 3) & 1, &eth->filter,
                                                             frame.data(), ip, hl, total,
                                                             (op >> 2) & 1, &s);
                        FUZZ_CHECK(r == 0 || r == 1);
                        FUZZ_CHECK((r == 0) == (s != nullptr));
                    }
                    break;
                }
                const int32_t r = FIREWALL_CheckPacket(
                    (op >> 3) & 1, &eth->filter, frame.data(), frame.data() + 14,
                    static_cast<uint32_t>(frame.size()), (op >> 2) & 1, &s);
                FUZZ_CHECK(r == 0 || r == 1);
                break;
            }
            case 1:
                for (int i = in.byte(); i > 0; --i) {
                    FIREWALL_Timer();
                }
                break;
            default: {
                uint32_t words[5];
                for (uint32_t& w : words) {
                    w = in.u16();
                }
                FW_IP_SetFirewallParams(words);
                break;
            }
        }
        CheckTable();
    }
    FIREWALL_RemoveAllSessions(FW_KIND_ANY);
    ktest::RestoreFirewallDefaults();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    kframe::Settle();
    kframe::ResetReassembly();
    kframe::CheckReturned(entry);
    return 0;
}
