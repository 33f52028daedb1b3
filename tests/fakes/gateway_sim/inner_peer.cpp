#include "inner_peer.h"

#include <algorithm>

namespace gwsim {
namespace {

uint16_t Be16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

uint32_t Be32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(Be16(b, at)) << 16 | Be16(b, at + 2);
}

void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v >> 16));
    Put16(b, at + 2, static_cast<uint16_t>(v));
}

uint16_t Sum(const Bytes& b, uint32_t start = 0) {
    uint32_t s = start;
    for (size_t i = 0; i < b.size(); i += 2) {
        s += static_cast<uint32_t>(b[i] << 8 | (i + 1 < b.size() ? b[i + 1] : 0));
    }
    while (s >> 16) {
        s = (s & 0xFFFF) + (s >> 16);
    }
    return static_cast<uint16_t>(~s);
}

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10;

}  // namespace

Bytes InnerPacket(uint32_t src, uint32_t dst, uint8_t protocol, Bytes t, uint16_t id) {
    if ((protocol == 6 && t.size() >= 20) || (protocol == 17 && t.size() >= 8)) {
        const size_t at = protocol == 6 ? 16 : 6;
        Put16(t, at, 0);
        const uint32_t pseudo = (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF) +
                                protocol + static_cast<uint32_t>(t.size());
        const uint16_t sum = Sum(t, pseudo);
        Put16(t, at, protocol == 17 && sum == 0 ? 0xFFFF : sum);
    } else if (protocol == 1 && t.size() >= 4) {
        Put16(t, 2, 0);
        Put16(t, 2, Sum(t));
    }
    Bytes p(20 + t.size(), 0);
    p[0] = 0x45;
    Put16(p, 2, static_cast<uint16_t>(p.size()));
    Put16(p, 4, id);
    p[8] = 64;
    p[9] = protocol;
    Put32(p, 12, src);
    Put32(p, 16, dst);
    Put16(p, 10, Sum(Bytes(p.begin(), p.begin() + 20)));
    std::copy(t.begin(), t.end(), p.begin() + 20);
    return p;
}

std::vector<Bytes> InnerPeer::Answer(const Bytes& ip) {
    error_.clear();
    if (ip.size() < 20 || (ip[0] >> 4) != 4 || Be16(ip, 2) != ip.size()) {
        error_ = "not a whole IPv4 packet";
        return {};
    }
    const size_t hl = (ip[0] & 0x0F) * 4u;
    if (hl < 20 || hl > ip.size() || Sum(Bytes(ip.begin(), ip.begin() + static_cast<long>(hl))) != 0) {
        error_ = "bad IPv4 header";
        return {};
    }
    const uint32_t src = Be32(ip, 12), dst = Be32(ip, 16);
    const Bytes t(ip.begin() + static_cast<long>(hl), ip.end());
    if (ip[9] == 1) {
        if (t.size() < 8 || t[0] != 8 || Sum(t) != 0) {
            error_ = "not an echo request with a sound checksum";
            return {};
        }
        Bytes reply = t;
        reply[0] = 0;
        return {InnerPacket(dst, src, 1, reply, id_++)};
    }
    if (ip[9] == 6) {
        return Tcp(src, dst, t);
    }
    error_ = "protocol not served";
    return {};
}

Bytes InnerPeer::Segment(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, uint8_t flags,
                         const Bytes& data) {
    Bytes t(20, 0);
    Put16(t, 0, sport);
    Put16(t, 2, dport);
    Put32(t, 4, seq_);
    Put32(t, 8, ack_);
    t[12] = 0x50;
    t[13] = flags;
    Put16(t, 14, 65535);
    t.insert(t.end(), data.begin(), data.end());
    return InnerPacket(src, dst, 6, t, id_++);
}

std::vector<Bytes> InnerPeer::Tcp(uint32_t src, uint32_t dst, const Bytes& t) {
    if (t.size() < 20) {
        error_ = "short TCP header";
        return {};
    }
    const uint32_t pseudo = (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF) + 6 +
                            static_cast<uint32_t>(t.size());
    if (Sum(t, pseudo) != 0) {
        error_ = "bad TCP checksum";
        return {};
    }
    const uint16_t sport = Be16(t, 0), dport = Be16(t, 2);
    const uint32_t seq = Be32(t, 4);
    const uint8_t flags = t[13];
    const size_t thl = (t[12] >> 4) * 4u;
    const Bytes data(t.begin() + static_cast<long>(thl), t.end());
    if (flags & kSyn) {
        ack_ = seq + 1;
        open_ = true;
        std::vector<Bytes> out = {Segment(dst, src, dport, sport, kSyn | kAck, {})};
        ++seq_;
        return out;
    }
    if (!open_) {
        error_ = "no connection";
        return {};
    }
    if (seq != ack_) {
        error_ = "segment out of order";
        return {};
    }
    std::vector<Bytes> out;
    received_.insert(received_.end(), data.begin(), data.end());
    ack_ += static_cast<uint32_t>(data.size());
    if (flags & kFin) {
        ++ack_;
        out.push_back(Segment(dst, src, dport, sport, kFin | kAck, {}));
        ++seq_;
        closed_ = true;
        return out;
    }
    if (data.empty()) {
        return out;  // a bare acknowledgment
    }
    out.push_back(Segment(dst, src, dport, sport, kAck, {}));
    if (flags & kPsh) {
        for (size_t off = 0; off < reply.size(); off += segment) {
            const size_t n = std::min(segment, reply.size() - off);
            const bool last = off + n == reply.size();
            out.push_back(Segment(dst, src, dport, sport, static_cast<uint8_t>(kAck | (last ? kPsh : 0)),
                                  Bytes(reply.begin() + static_cast<long>(off),
                                        reply.begin() + static_cast<long>(off + n))));
            seq_ += static_cast<uint32_t>(n);
        }
    }
    return out;
}

}  // namespace gwsim
