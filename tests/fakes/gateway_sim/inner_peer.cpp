/*
 * Builds and answers whole IPv4 packets the way a host behind the gateway would. Answer checks the
 * IPv4 header, then either turns an ICMP echo request round or hands the segment to Tcp, which
 * follows one connection and replies through Segment and InnerPacket. Segment writes the shared
 * seq_ and ack_ as they stand, so Tcp moves ack_ before it builds an answer and seq_ after it. The
 * client has to open with a SYN and then send its segments strictly in order.
 */
#include "inner_peer.h"

#include <algorithm>

#include "wire_bytes.h"

namespace gwsim {
namespace {

using zorv_test::Be16;
using zorv_test::Be32;
using zorv_test::InternetChecksum;
using zorv_test::PutBe16;
using zorv_test::PutBe32;

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10;

}  // namespace

// The transport bytes are taken by value because their checksum field is zeroed and filled in
// place. Bytes too short for their protocol's header check, and other protocols, go out unchanged.
Bytes InnerPacket(uint32_t src, uint32_t dst, uint8_t protocol, Bytes t, uint16_t id) {
    if ((protocol == 6 && t.size() >= 20) || (protocol == 17 && t.size() >= 8)) {
        const size_t at = protocol == 6 ? 16 : 6;
        PutBe16(t, at, 0);
        // The pseudo-header as a sum of 16-bit words that starts the checksum: source 0x0A080001
        // adds 0x0A08 + 0x0001.
        const uint32_t pseudo = (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF) +
                                protocol + static_cast<uint32_t>(t.size());
        const uint16_t sum = InternetChecksum(t.data(), t.size(), pseudo);
        // In UDP a checksum of 0 means that none was computed, so a computed 0 is sent as its
        // ones' complement equal, 0xFFFF.
        PutBe16(t, at, protocol == 17 && sum == 0 ? 0xFFFF : sum);
    } else if (protocol == 1 && t.size() >= 4) {
        PutBe16(t, 2, 0);
        PutBe16(t, 2, InternetChecksum(t.data(), t.size()));
    }
    Bytes p(20 + t.size(), 0);
    p[0] = 0x45;
    PutBe16(p, 2, static_cast<uint16_t>(p.size()));
    PutBe16(p, 4, id);
    p[8] = 64;
    p[9] = protocol;
    PutBe32(p, 12, src);
    PutBe32(p, 16, dst);
    // Comes after the other header fields, while bytes 10 and 11 are still 0.
    PutBe16(p, 10, InternetChecksum(p.data(), 20));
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
    // A header summed together with its own checksum field gives 0 when it is intact.
    if (hl < 20 || hl > ip.size() || InternetChecksum(ip.data(), hl) != 0) {
        error_ = "bad IPv4 header";
        return {};
    }
    const uint32_t src = Be32(ip, 12), dst = Be32(ip, 16);
    const Bytes t(ip.begin() + static_cast<long>(hl), ip.end());
    if (ip[9] == 1) {
        if (t.size() < 8 || t[0] != 8 || InternetChecksum(t.data(), t.size()) != 0) {
            error_ = "not an echo request with a sound checksum";
            return {};
        }
        Bytes reply = t;
        // Identifier, sequence number and data stay as the client sent them; InnerPacket renews
        // the checksum that the new type upsets.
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
    PutBe16(t, 0, sport);
    PutBe16(t, 2, dport);
    PutBe32(t, 4, seq_);
    PutBe32(t, 8, ack_);
    t[12] = 0x50;
    t[13] = flags;
    PutBe16(t, 14, 65535);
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
    if (InternetChecksum(t.data(), t.size(), pseudo) != 0) {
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
        // A SYN takes up one sequence number: the SYN-ACK of a fresh peer carries 0x10000000, its
        // first data byte 0x10000001.
        ++seq_;
        return out;
    }
    if (!open_) {
        error_ = "no connection";
        return {};
    }
    // There is no reassembly: a repeated segment is refused just like one that leaves a gap.
    if (seq != ack_) {
        error_ = "segment out of order";
        return {};
    }
    std::vector<Bytes> out;
    received_.insert(received_.end(), data.begin(), data.end());
    ack_ += static_cast<uint32_t>(data.size());
    if (flags & kFin) {
        // The FIN counts as one more byte after any data it came with. This path returns before
        // the reply is sent, even if PSH is set too.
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
        // A reply of 2500 bytes with segment 1000 goes out as 1000, 1000 and 500, with PSH on the
        // last. The step must be above 0 for the loop to advance.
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
