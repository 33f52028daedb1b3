// DNS inspection's message parser on outside input: the bytes as a DNS
// message in a UDP datagram or a TCP segment (to and from port 53), and as a
// whole raw frame; then as a reverse name for the tunnel address check, as
// a bare message for the name and address extraction (whose pool blocks must
// all come back) and the single-message classifier, and as the segments of
// a TCP stream (whose buffers must all come back too).
//
// Input: mode (1 byte; bit 0: TCP, bit 1: from port 53, bit 2: raw frame,
// bit 3: no tunnel address, bit 4: a TCP stream), then the bytes. A stream
// is opened by a SYN and its answer, then cut from the bytes as segments,
// each a 5-byte head and its payload: control (bit 0: from the resolver;
// bits 1 to 3: FIN, SYN, RST; bit 4: invalidate the stream by this segment
// instead; bit 5: the offset counts in 4-byte steps; bit 6: the stream
// idles 1081 ticks first), the sequence offset (2 bytes) from the
// direction's first data byte, the payload length (2 bytes, cut to what is
// left). With bit 5 the UDP or TCP message also goes through the frame
// entry (a query from the host, an answer from the network) on an adapter
// of the link type of bits 6-7 (Ethernet II, EtherType only, raw IP, PPP);
// after every input all pool bytes, packet buffers and locks are back.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Device.h"
#include "cli_client.h"
#include "cli_dns.h"
#include "cli_vmem.h"
#include "kernel_frame_entry.h"
#include "kernel_glue.h"
#include "kernel_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHost = 0x0A000005, kServer = 0x0A010035;
constexpr uint32_t kIsn[2] = {0xFFFFF000u, 0x7000u};  // the client's wraps soon
constexpr size_t kMaxSegments = 96;
constexpr uint8_t kLinks[4] = {kframe::kEthernet, kframe::kEtherType, kframe::kRawIp,
                               kframe::kPpp};
kframe::Entry* entry = nullptr;

void CheckOutputs(int32_t r, int32_t update, int32_t tkey, int32_t foreign) {
    if (r < -1 || r > 2 || (foreign && !update) || (tkey != 0 && tkey != 249)) {
        __builtin_trap();
    }
}

Bytes StreamFrame(int dir, uint8_t flags, uint32_t seq, const uint8_t* data, size_t n) {
    ktest::TcpFields t;
    t.sport = dir == 0 ? 40001 : 53;
    t.dport = dir == 0 ? 53 : 40001;
    t.seq = seq;
    t.ack = 1;
    t.flags = flags;
    const Bytes payload(data, data + n);
    const Bytes ip = dir == 0 ? ktest::Ipv4Tcp(kHost, kServer, t, payload)
                              : ktest::Ipv4Tcp(kServer, kHost, t, payload);
    return ktest::EthernetFrame({2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2}, 0x0800, ip);
}

int32_t FeedStream(const Bytes& frame) {
    int32_t update = 0, tkey = 0, foreign = 0;
    const int32_t r = DNS_InspectPacketFlow(frame.data(), static_cast<uint32_t>(frame.size()),
                                            &update, &tkey, &foreign);
    CheckOutputs(r, update, tkey, foreign);
    return r;
}

void Stream(const Bytes& body) {
    curtick = 1;
    FeedStream(StreamFrame(0, 0x02, kIsn[0] - 1, nullptr, 0));
    FeedStream(StreamFrame(1, 0x12, kIsn[1] - 1, nullptr, 0));
    size_t at = 0;
    for (size_t k = 0; k < kMaxSegments && body.size() - at >= 5; ++k) {
        const uint8_t ctl = body[at];
        const int dir = ctl & 1;
        uint32_t offset = static_cast<uint32_t>(body[at + 1] << 8 | body[at + 2]);
        if (ctl & 0x20) {
            offset *= 4;
        }
        const size_t n = std::min<size_t>(static_cast<size_t>(body[at + 3] << 8 | body[at + 4]),
                                          body.size() - at - 5);
        const uint8_t flags = static_cast<uint8_t>(0x10 | ((ctl >> 1) & 0x07));
        if (ctl & 0x40) {
            curtick += 1081;
        }
        const Bytes frame = StreamFrame(dir, flags, kIsn[dir] + offset, body.data() + at + 5, n);
        if (ctl & 0x10) {
            DNS_InvalidateFlowByPacket(frame.data(), static_cast<uint32_t>(frame.size()));
        } else {
            FeedStream(frame);
        }
        at += 5 + n;
    }
    DNS_ResetAllFlows();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    if (Zorv_init_module() != 0) {
        return 1;
    }
    entry = new kframe::Entry;
    AdapterListEntry* eth = ktest::BindTestAdapter(kglue::MakeDevice("eth0"), "eth0",
                                                   AD_TYPE_ETHERNET);
    FUZZ_CHECK(eth != nullptr);
    kframe::Bind(entry, eth);
    kframe::Baseline(entry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 70000) {
        return 0;
    }
    const uint8_t mode = data[0];
    const Bytes body(data + 1, data + size);
    StoreLE32(client.dyncfg + 8, (mode & 8) ? 0 : kHost);

    Bytes frame;
    Bytes packet;
    if (mode & 4) {
        frame = body;
    } else {
        const bool answer = (mode & 2) != 0;
        const uint32_t src = answer ? kServer : kHost, dst = answer ? kHost : kServer;
        const uint16_t sport = answer ? 53 : 40001, dport = answer ? 40001 : 53;
        Bytes ip;
        if (mode & 1) {
            if (body.size() > 65000) {
                return 0;
            }
            ktest::TcpFields t;
            t.sport = sport;
            t.dport = dport;
            ip = ktest::Ipv4Tcp(src, dst, t, body);
        } else {
            if (body.size() > 65000) {
                return 0;
            }
            ip = ktest::Ipv4Udp(src, dst, sport, dport, body);
        }
        frame = ktest::EthernetFrame({2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2}, 0x0800, ip);
        packet = ip;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    // An exact-size copy so that any read past the end is caught.
    std::vector<uint8_t> exact(frame);
    int32_t update = 0, tkey = 0, foreign = 0;
    const int32_t r = DNS_InspectPacket(exact.data(), static_cast<uint32_t>(exact.size()), &update,
                                        &tkey, &foreign);
    CheckOutputs(r, update, tkey, foreign);
    CheckPtrIsVpnIp(body.data(), static_cast<uint32_t>(body.size()), kHost);

    const Bytes message(body);
    char* host = ExtractHostFromDns(message.data(), message.data() + message.size());
    if (host && __builtin_strlen(host) > DNS_HOST_CHARS) {
        __builtin_trap();
    }
    MVFree(host);
    uint32_t* addresses = nullptr;
    const int32_t n = ExtractIPVecFromDns(message.data(), message.data() + message.size(), &addresses);
    if ((n <= 0) != (addresses == nullptr)) {
        __builtin_trap();
    }
    MVFree(addresses);

    const int32_t whole = DNS_InspectMessage(message.data(), static_cast<uint32_t>(message.size()),
                                             &update, &tkey, &foreign);
    CheckOutputs(whole, update, tkey, foreign);
    if (whole == 0) {
        __builtin_trap();
    }
    if (mode & 0x10) {
        Stream(body);
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    if ((mode & 0x20) && !packet.empty()) {
        kframe::Inject(entry, kLinks[mode >> 6], (mode & 2) ? 0 : 1,
                       std::string_view(reinterpret_cast<const char*>(packet.data()),
                                        packet.size()));
        kframe::Settle();
        DrvFilterLock(FILTER_LOCK_PACKET);
        DNS_ResetAllFlows();
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    }
    kframe::ResetReassembly();
    kframe::CheckReturned(entry);
    return 0;
}
