// Fields of packets held in byte vectors, most significant byte first, and
// the Internet checksum (RFC 1071), for the tests and stand-ins that build
// and read packets byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv_test {

inline uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(Be16(b, at)) << 16 | Be16(b, at + 2);
}

inline void PutBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

inline void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    PutBe16(b, at, static_cast<uint16_t>(v >> 16));
    PutBe16(b, at + 2, static_cast<uint16_t>(v));
}

// The complemented one's complement sum of len bytes (an odd last byte
// padded with zero) added to `start` (a pseudo-header's sum, say).
inline uint16_t InternetChecksum(const uint8_t* p, size_t len, uint32_t start = 0) {
    uint64_t sum = start;
    for (size_t i = 0; i + 1 < len; i += 2) {
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    }
    if (len & 1) {
        sum += static_cast<uint32_t>(p[len - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

}  // namespace zorv_test
