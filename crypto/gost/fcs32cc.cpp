// CRC-32, eight bytes per step ("slicing by 8"): table k holds the register
// contribution of a byte that still has k more bytes to pass through.
#include "gost/fcs32cc.h"

namespace {

struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables MakeCrcTables() {
    CrcTables r{};
    for (uint32_t x = 0; x < 256; ++x) {
        uint32_t c = x;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
        }
        r.t[0][x] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t prev = r.t[k - 1][x];
            r.t[k][x] = (prev >> 8) ^ r.t[0][prev & 0xFF];
        }
    }
    return r;
}

constexpr CrcTables kSlices = MakeCrcTables();

// The byte table of the polynomial.
constexpr const uint32_t (&f32t)[256] = kSlices.t[0];

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t FCS32(const void* data, int32_t len) {
    return FCS32cont(data, len > 0 ? static_cast<uint32_t>(len) : 0, 0xFFFFFFFF);
}

uint32_t FCS32cont(const void* data, uint32_t len, uint32_t crc) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (; len >= 8; len -= 8, p += 8) {
        const uint32_t lo = Load32(p) ^ crc;
        const uint32_t hi = Load32(p + 4);
        crc = kSlices.t[7][lo & 0xFF] ^ kSlices.t[6][(lo >> 8) & 0xFF] ^
              kSlices.t[5][(lo >> 16) & 0xFF] ^ kSlices.t[4][lo >> 24] ^ kSlices.t[3][hi & 0xFF] ^
              kSlices.t[2][(hi >> 8) & 0xFF] ^ kSlices.t[1][(hi >> 16) & 0xFF] ^
              kSlices.t[0][hi >> 24];
    }
    for (; len != 0; --len, ++p) {
        crc = (crc >> 8) ^ f32t[(crc ^ *p) & 0xFF];
    }
    return crc;
}
