// The IP path through the receive handler of an Ethernet adapter: IPv4
// packets from either side, the client idle or connected (fixed keys), some
// timer ticks in between so reassembly slots age; then ICMP errors, the
// link-level recognisers and the checksum routines on the raw input. After
// every input the reassembly state is cleared and every pool byte, packet
// buffer and lock must be back.
//
// Input: mode (1 byte; bits 0-1: 0 packets, 1 ICMP error, 2 recognisers,
// 3 checksums; bit 2: connected; bits 3-5: ticks after each packet; bits
// 6-7: the link type packets arrive on: Ethernet II, EtherType only, raw
// IP, PPP), then
// for packets a list of (side and length, u16: bit 15 the side, the rest
// the length) + IPv4 packet; otherwise the raw bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_guard.h"
#include "cli_icmp.h"
#include "cli_ip.h"
#include "cli_protocols.h"
#include "cli_udp.h"
#include "cli_vmem.h"
#include "fuzz_support.h"
#include "kernel_frame_entry.h"
#include "kernel_glue.h"
#include "kernel_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kGateway = 0xC0A80001, kAdmitted = 0xAC100001;

struct Harness {
    AdapterListEntry* eth = nullptr;
    ClientRecord* idle = nullptr;
    ClientRecord* connected = nullptr;
    kframe::Entry entry;
};

constexpr uint8_t kLinks[4] = {kframe::kEthernet, kframe::kEtherType, kframe::kRawIp,
                               kframe::kPpp};

Harness* h = nullptr;

void Connect() {
    kframe::ProtectWithFixedKeys();
    client.cur_adapter = &h->eth->filter;
    client.proto_flags = PROTO_MGM;
    client.local_port = 40000;
    StoreLE32(client.config + CFG_GATEWAY, kGateway);
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    std::memcpy(client.gw_mac, mac, 6);
    std::memcpy(client.adapter_mac, mac, 6);
    AddNewClient(kGateway, ADDR_KIND_GATEWAY);
    AddNewClient(kAdmitted, ADDR_KIND_ADMITTED);
}

void Ticks(int n) {
    kglue::ContextScope softirq(kglue::Context::Softirq);
    for (int i = 0; i < n; ++i) {
        Zorv_DEV_NetTimerCallback();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    if (Zorv_init_module() != 0) {
        fprintf(stderr, "kernel_ip_fuzz: the module does not load\n");
        return 1;
    }
    h = new Harness;
    h->eth = ktest::BindTestAdapter(kglue::MakeDevice("eth0"), "eth0", AD_TYPE_ETHERNET,
                                    &RecvHandler, {2, 0, 0, 0, 0, 0x0A}, 1514);
    FUZZ_CHECK(h->eth != nullptr);
    kframe::Bind(&h->entry, h->eth);
    h->idle = new ClientRecord;
    h->connected = new ClientRecord;
    DrvFilterLock(FILTER_LOCK_PACKET);
    std::memcpy(h->idle, &client, sizeof(client));
    Connect();
    std::memcpy(h->connected, &client, sizeof(client));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    kframe::Baseline(&h->entry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    DrvFilterLock(FILTER_LOCK_PACKET);
    std::memcpy(&client, (mode & 4) ? h->connected : h->idle, sizeof(client));
    GuardResetReplayWindow();
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    const int ticks = (mode >> 3) & 7;

    switch (mode & 3) {
        case 0:
            while (!in.empty()) {
                const uint16_t head = in.u16();
                const std::string_view packet = in.bytes(head & 0x7FFF);
                kframe::Inject(&h->entry, kLinks[mode >> 6], head >> 15, packet);
                Ticks(ticks);
            }
            break;
        case 1: {
            const std::string_view raw = in.rest();
            Bytes frame = {2, 0, 0, 0, 0, 0x0A, 2, 0, 0, 0, 0, 1, 0x08, 0x00};
            frame.insert(frame.end(), raw.begin(), raw.end());
            if (frame.size() >= 14 + 20) {
                IPPacket p;
                std::memset(&p, 0, sizeof(p));
                uint8_t* ip = frame.data() + 14;
                p.frame = frame.data();
                p.link_len = 14;
                p.ip_header = ip;
                p.header_len = static_cast<uint8_t>(20);
                p.payload_len = static_cast<uint32_t>(frame.size() - 14 - 20);
                p.protocol = 1;
                p.src_addr = LoadBE32(ip + 12);
                p.dst_addr = LoadBE32(ip + 16);
                p.addr_index = -1;
                p.port = h->eth->filter.ports[PORT_SIDE_NETWORK];
                p.port_peer = h->eth->filter.ports[PORT_SIDE_HOST];
                p.adapter = &h->eth->filter;
                DrvFilterLock(FILTER_LOCK_PACKET);
                const int32_t r = ICMPTreatErrorPack(&p);
                FUZZ_CHECK(r >= -2 && r <= 1);
                p.port = h->eth->filter.ports[PORT_SIDE_HOST];
                ICMPOutput(&p, ip[0], ip[1], ip[2]);
                h->eth->filter.ports[PORT_SIDE_HOST]->redirect_router = 0;
                DrvFilterUnLock(FILTER_LOCK_PACKET);
            }
            break;
        }
        case 2: {
            const std::string_view raw = in.rest();
            const Bytes frame(raw.begin(), raw.end());
            const auto n = static_cast<uint32_t>(frame.size());
            FUZZ_CHECK(IsArpPacket(frame.data(), n) <= 3);
            FUZZ_CHECK(IsBootpPacket(frame.data(), n) <= 2);
            FUZZ_CHECK(IsDhcpPacket(frame.data(), n) <= 1);
            FUZZ_CHECK(IsEapTlsPacket(frame.data(), n) <= 2);
            break;
        }
        default: {
            const uint8_t proto = in.byte();
            const std::string_view raw = in.rest();
            Bytes seg(raw.begin(), raw.end());
            const auto n = static_cast<uint32_t>(seg.size());
            CalcUdpTcpChkSum(1, 2, proto, seg.data(), n);
            if (n >= (proto == 17 ? 8u : 18u)) {
                FUZZ_CHECK(IsInvalidUdpTcpChkSum(1, 2, proto, seg.data(), n) == 0);
            }
            CalcUdpChkSum(1, 2, seg.data(), n);
            CalcTcpChkSum(1, 2, seg.data(), n);
            FUZZ_CHECK(CalcChecksum(seg.data(), n) <= 0xFFFF);
            break;
        }
    }

    kframe::Settle();
    kframe::ResetReassembly();
    kframe::CheckReturned(&h->entry);
    return 0;
}
