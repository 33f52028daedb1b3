// DNS inspection's message parser on outside input: the bytes as a DNS
// message in a UDP datagram or a TCP segment (to and from port 53), and as a
// whole raw frame; then as a reverse name for the tunnel address check and
// as a bare message for the name and address extraction (whose pool blocks
// must all come back).
//
// Input: mode (1 byte; bit 0: TCP, bit 1: from port 53, bit 2: raw frame,
// bit 3: no tunnel address), then the bytes.
#include <cstdint>
#include <vector>

#include "cli_client.h"
#include "cli_dns.h"
#include "cli_vmem.h"
#include "kernel_glue.h"
#include "kernel_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHost = 0x0A000005, kServer = 0x0A010035;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    return MVCreatePool() == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 70000) {
        return 0;
    }
    const uint8_t mode = data[0];
    const Bytes body(data + 1, data + size);
    StoreLE32(client.dyncfg + 8, (mode & 8) ? 0 : kHost);

    Bytes frame;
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
    }
    // An exact-size copy so that any read past the end is caught.
    std::vector<uint8_t> exact(frame);
    int32_t update = 0, tkey = 0, foreign = 0;
    const int32_t r = DNS_InspectPacket(exact.data(), static_cast<uint32_t>(exact.size()), &update,
                                        &tkey, &foreign);
    if (r < -1 || r > 2 || (foreign && !update) || (tkey != 0 && tkey != 249)) {
        __builtin_trap();
    }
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
    return 0;
}
