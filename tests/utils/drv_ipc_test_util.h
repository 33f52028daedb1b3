// Builders of netlink messages for the control channel tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace drv_ipc_test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint16_t v) {
    memcpy(&b[at], &v, 2);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
    memcpy(&b[at], &v, 4);
}
inline uint16_t get16(const Bytes& b, size_t at) {
    uint16_t v;
    memcpy(&v, &b[at], 2);
    return v;
}
inline uint32_t get32(const Bytes& b, size_t at) {
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

inline size_t align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// One attribute, padded to 4 bytes.
inline Bytes attr(uint16_t type, const Bytes& value) {
    Bytes a(align4(4 + value.size()), 0);
    put16(a, 0, static_cast<uint16_t>(4 + value.size()));
    put16(a, 2, type);
    if (!value.empty())
        memcpy(&a[4], value.data(), value.size());
    return a;
}

inline Bytes u16_value(uint16_t v) {
    Bytes b(2);
    put16(b, 0, v);
    return b;
}

// A netlink message: header, generic header {command, version 1} and body.
inline Bytes message(uint16_t type, uint32_t seq, uint8_t command, const Bytes& body,
                     uint32_t port = 0) {
    Bytes m(20, 0);
    put16(m, 4, type);
    put32(m, 8, seq);
    put32(m, 12, port);
    m[16] = command;
    m[17] = 1;
    m.insert(m.end(), body.begin(), body.end());
    put32(m, 0, static_cast<uint32_t>(m.size()));
    return m;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The controller's answer to a family lookup: name, then id.
inline Bytes family_answer(const std::string& name, uint16_t id, uint32_t seq = 0) {
    Bytes n(name.begin(), name.end());
    n.push_back(0);
    return message(16, seq, 1, concat({attr(2, n), attr(1, u16_value(id))}));
}

// An error answer (NLMSG_ERROR) to the request with sequence number seq.
inline Bytes error_answer(uint32_t seq, int32_t error) {
    Bytes m(36, 0);
    put32(m, 0, 36);
    put16(m, 4, 2);
    put32(m, 8, seq);
    memcpy(&m[16], &error, 4);
    return m;
}

// The answer of the family: one attribute (type 1) carrying the payload.
inline Bytes control_answer(uint16_t family, uint32_t seq, const Bytes& payload) {
    return message(family, seq, 1, attr(1, payload));
}

}  // namespace drv_ipc_test
