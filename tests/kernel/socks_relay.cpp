// The relay's half of RFC 1928 UDP requests.
#include "socks_relay.h"

#include <algorithm>
#include <cstddef>

#include "kernel_support.h"

namespace ktest {
namespace {

using zorv_test::Be16;
using zorv_test::Be32;

}  // namespace

Bytes SocksRequest(uint32_t address, uint16_t port, const Bytes& data, uint8_t frag) {
    Bytes r(10 + data.size(), 0);
    r[2] = frag;
    r[3] = 1;
    for (int i = 0; i < 4; ++i) {
        r[4 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    }
    r[8] = static_cast<uint8_t>(port >> 8);
    r[9] = static_cast<uint8_t>(port);
    std::copy(data.begin(), data.end(), r.begin() + 10);
    return r;
}

bool ReadSocksRequest(const Bytes& request, SocksHeader* out) {
    if (request.size() < 10 || request[3] != 1) {
        return false;
    }
    out->reserved = Be16(request, 0);
    out->frag = request[2];
    out->atyp = request[3];
    out->address = Be32(request, 4);
    out->port = Be16(request, 8);
    out->data.assign(request.begin() + 10, request.end());
    return true;
}

bool ReadUdpFrame(const Bytes& frame, UdpFrame* out) {
    if (frame.size() < 14 + 20 + 8 || Be16(frame, 12) != 0x0800 || frame[14] >> 4 != 4) {
        return false;
    }
    const size_t ip = 14, hl = (frame[ip] & 0x0F) * 4u;
    if (hl < 20 || frame.size() < ip + hl + 8 || frame[ip + 9] != 17 ||
        (Be16(frame, ip + 6) & 0x3FFF) != 0 || InternetChecksum(frame.data() + ip, hl) != 0) {
        return false;
    }
    out->total = Be16(frame, ip + 2);
    const size_t udp = ip + hl;
    out->udp_len = Be16(frame, udp + 4);
    if (ip + out->total != frame.size() || hl + out->udp_len != out->total) {
        return false;
    }
    out->eth_dst.assign(frame.begin(), frame.begin() + 6);
    out->eth_src.assign(frame.begin() + 6, frame.begin() + 12);
    out->src = Be32(frame, ip + 12);
    out->dst = Be32(frame, ip + 16);
    out->sport = Be16(frame, udp);
    out->dport = Be16(frame, udp + 2);
    out->data.assign(frame.begin() + udp + 8, frame.end());
    // The UDP checksum over the pseudo-header and the datagram.
    Bytes summed = {frame[ip + 12], frame[ip + 13], frame[ip + 14], frame[ip + 15],
                    frame[ip + 16], frame[ip + 17], frame[ip + 18], frame[ip + 19],
                    0,              17,             frame[udp + 4], frame[udp + 5]};
    summed.insert(summed.end(), frame.begin() + udp, frame.end());
    return Be16(frame, udp + 6) != 0 && InternetChecksum(summed.data(), summed.size()) == 0;
}

}  // namespace ktest
