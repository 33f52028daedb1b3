/*
 * Builds control requests as raw little-endian bytes, passes them to the control entry and decodes
 * the answer from the same buffer. The Put helpers and the Le readers are the only places that
 * know byte order, and they go through at(), so an offset past the end throws. FilterRequest
 * writes, sends and decodes; FrameRequest only sends, leaving the caller to fill and read the
 * buffer.
 */
#include "control_request.h"

#include <algorithm>

#include "kern_glue.h"

namespace ktest {

uint16_t Le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

uint32_t Le32(const Bytes& b, size_t at) {
    return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

uint64_t Le64(const Bytes& b, size_t at) {
    return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32;
}

void PutLe16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
    PutLe16(b, at, static_cast<uint16_t>(v));
    PutLe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

Bytes Le32Bytes(std::initializer_list<uint32_t> words) {
    Bytes b(4 * words.size());
    size_t at = 0;
    for (uint32_t w : words) {
        PutLe32(b, at, w);
        at += 4;
    }
    return b;
}

Bytes FilterRequestBuffer(const Bytes& data, uint32_t capacity, uint32_t datalen) {
    Bytes buf(4 + 24 + std::max<size_t>(capacity, 0), 0);
    PutLe32(buf, 0, static_cast<uint32_t>(buf.size()));
    PutLe16(buf, 4, 0x0209);
    PutLe32(buf, 4 + 20, datalen);
    // Data longer than the capacity is cut here, while datalen keeps the value given, so a test
    // can announce more bytes than the buffer holds.
    std::copy_n(data.begin(), std::min<size_t>(data.size(), capacity), buf.begin() + 28);
    return buf;
}

FilterAnswer FilterRequest(uint32_t code, const Bytes& data, std::optional<uint32_t> capacity,
                           std::optional<uint32_t> datalen) {
    const uint32_t cap = capacity.value_or(static_cast<uint32_t>(data.size()));
    Bytes buf = FilterRequestBuffer(data, cap, datalen.value_or(static_cast<uint32_t>(data.size())));
    uint32_t length = static_cast<uint32_t>(buf.size());
    FilterAnswer a;
    // The entry answers in place: every field below is read from the buffer that carried the
    // request.
    a.entry = Zorv_Filter_DRV_IoControl_Function(code, buf.data(), &length);
    a.ret = static_cast<int32_t>(Le32(buf, 0));
    a.magic = Le16(buf, 4);
    a.state = buf[6];
    a.status = buf[7];
    a.port = Le32(buf, 8);
    a.port2 = Le32(buf, 12);
    a.result = static_cast<int32_t>(Le32(buf, 16));
    a.word16 = Le32(buf, 20);
    a.datalen = Le32(buf, 24);
    a.data.assign(buf.begin() + 28, buf.end());
    return a;
}

int32_t FrameRequest(uint32_t code, Bytes& buffer) {
    uint32_t length = static_cast<uint32_t>(buffer.size());
    return Zorv_Filter_DRV_IoControl_Function(code, buffer.data(), &length);
}

}  // namespace ktest
