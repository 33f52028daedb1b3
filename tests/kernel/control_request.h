// Control requests as the service writes them, encoded and decoded here
// byte by byte from the record layout (never with the core's own structs),
// and sent through the core's control entry.
#ifndef ZORV_TESTS_KERNEL_CONTROL_REQUEST_H
#define ZORV_TESTS_KERNEL_CONTROL_REQUEST_H

#include <cstdint>
#include <optional>
#include <vector>

namespace ktest {

using Bytes = std::vector<uint8_t>;

uint16_t Le16(const Bytes& b, size_t at);
uint32_t Le32(const Bytes& b, size_t at);
uint64_t Le64(const Bytes& b, size_t at);
void PutLe16(Bytes& b, size_t at, uint16_t v);
void PutLe32(Bytes& b, size_t at, uint32_t v);
Bytes Le32Bytes(std::initializer_list<uint32_t> words);

// A filter request buffer: word0 = the buffer's size, the 24-byte record
// header (magic 0x0209, datalen, the rest zero), then `data` padded with
// zeros to `capacity` bytes.
Bytes FilterRequestBuffer(const Bytes& data, uint32_t capacity, uint32_t datalen);

// A filter request's answer, decoded from the buffer.
struct FilterAnswer {
    int32_t entry = -1;  // the control entry's own result
    int32_t ret = 0;     // word0: the dispatcher's reply length or code
    uint16_t magic = 0;
    uint8_t state = 0;
    uint8_t status = 0;
    uint32_t port = 0;
    uint32_t port2 = 0;
    int32_t result = 0;
    uint32_t word16 = 0;
    uint32_t datalen = 0;
    Bytes data;  // the whole data area after the request (capacity bytes)
};

// Sends filter request `code` with `data`; capacity (default: the data's
// size) and the datalen field (default: the data's size) may be chosen.
FilterAnswer FilterRequest(uint32_t code, const Bytes& data = {},
                           std::optional<uint32_t> capacity = std::nullopt,
                           std::optional<uint32_t> datalen = std::nullopt);

// Sends a frame request with the buffer as it is; the entry's result.
int32_t FrameRequest(uint32_t code, Bytes& buffer);

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_CONTROL_REQUEST_H
