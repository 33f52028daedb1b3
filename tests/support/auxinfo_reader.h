// Reader of the certificate aux-info stream for tests: items of u8 tag,
// u16 little-endian length (3 + value bytes) and value, back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv_test {

struct AuxItem {
    uint8_t tag;
    std::vector<uint8_t> value;
};

// The items of `size` bytes; false when an item's length is below 3 or runs
// past the end.
inline bool ReadAuxInfo(const uint8_t* data, size_t size, std::vector<AuxItem>& items) {
    items.clear();
    size_t at = 0;
    while (at < size) {
        if (size - at < 3)
            return false;
        const size_t length = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
        if (length < 3 || length > size - at)
            return false;
        items.push_back({data[at], std::vector<uint8_t>(data + at + 3, data + at + length)});
        at += length;
    }
    return true;
}

}  // namespace zorv_test
