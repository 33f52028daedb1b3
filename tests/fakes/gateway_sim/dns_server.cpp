/*
 * Turns one raw IPv4 packet carrying a DNS query into the raw packet that answers it. The IP
 * header, the UDP header and the question are checked in that order, and a failure leaves its
 * reason in the error text and gives an empty result. The last label of the name then chooses
 * between a name error built from the query and the message the test has set. Either one is
 * wrapped in UDP and IP, addressed back to the sender.
 */
#include "dns_server.h"

#include "inner_peer.h"
#include "wire_bytes.h"

namespace gwsim {
namespace {

constexpr size_t kHeader = 12;
constexpr uint8_t kNameError = 3;

using zorv_test::Be16;
using zorv_test::Be32;

// The labels of the uncompressed name at `at`, and the offset after it;
// false when the name does not lie within the message.
bool ReadName(const Bytes& m, size_t at, std::vector<std::string>* labels, size_t* end) {
    while (at < m.size()) {
        const uint8_t n = m[at];
        if (n == 0) {
            *end = at + 1;
            return true;
        }
        // Lengths above 63 include compression pointers, which are refused here. A label of 3 at
        // offset 12 needs a message of at least 16 bytes.
        if (n > 63 || at + 1 + n > m.size()) {
            return false;
        }
        labels->emplace_back(m.begin() + static_cast<long>(at) + 1,
                             m.begin() + static_cast<long>(at) + 1 + n);
        at += 1 + n;
    }
    return false;
}

bool IsInvalid(const std::string& label) {
    static const std::string kInvalid = "invalid";
    if (label.size() != kInvalid.size()) {
        return false;
    }
    for (size_t i = 0; i < label.size(); ++i) {
        // Setting bit 0x20 folds ASCII capitals, so 'I' (0x49) compares as 'i' (0x69).
        if ((label[i] | 0x20) != kInvalid[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

Bytes DnsServer::Answer(const Bytes& ip) {
    error_.clear();
    if (ip.size() < 20 || (ip[0] >> 4) != 4 || Be16(ip, 2) != ip.size()) {
        error_ = "not a whole IPv4 packet";
        return {};
    }
    const size_t hl = (ip[0] & 0x0F) * 4u;
    if (ip[9] != 17 || ip.size() < hl + 8 || Be32(ip, 16) != address_ || Be16(ip, hl + 2) != 53) {
        error_ = "not a UDP datagram to this server's port 53";
        return {};
    }
    const Bytes query(ip.begin() + static_cast<long>(hl) + 8, ip.end());
    std::vector<std::string> labels;
    size_t end = 0;
    if (query.size() < kHeader || (query[2] & 0x80) || Be16(query, 4) != 1 ||
        !ReadName(query, kHeader, &labels, &end) || end + 4 > query.size()) {
        error_ = "not a query of one question";
        return {};
    }
    Bytes message;
    if (!labels.empty() && IsInvalid(labels.back())) {
        // The header and question, flagged as a response with a name error.
        message.assign(query.begin(), query.begin() + static_cast<long>(end) + 4);
        // The mask keeps the opcode and recursion-desired: 0x01 in the query becomes 0x81.
        message[2] = static_cast<uint8_t>(0x80 | (query[2] & 0x79));
        message[3] = static_cast<uint8_t>(0x80 | kNameError);
        // The message is cut after the question, so the answer, authority and additional counts
        // must be zero even if the query carried such records.
        for (size_t i = 6; i < kHeader; ++i) {
            message[i] = 0;
        }
        ++refused_;
    } else {
        if (reply.size() < kHeader) {
            error_ = "no reply message set";
            return {};
        }
        message = reply;
        message[0] = query[0];
        message[1] = query[1];
        ++queries_;
    }
    Bytes udp(8, 0);
    udp[0] = 0;
    udp[1] = 53;
    udp[2] = ip[hl];
    udp[3] = ip[hl + 1];
    const size_t len = 8 + message.size();
    udp[4] = static_cast<uint8_t>(len >> 8);
    udp[5] = static_cast<uint8_t>(len);
    udp.insert(udp.end(), message.begin(), message.end());
    return InnerPacket(address_, Be32(ip, 12), 17, udp, 0x5300);
}

}  // namespace gwsim
