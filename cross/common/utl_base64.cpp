/*
 * Converts bytes to Base64 text and back, using one alphabet for both directions. The decode table
 * is built from that alphabet at compile time, so the two cannot drift apart. Both functions pass
 * data through a 24-bit group, three bytes on one side and four 6-bit digits on the other, and
 * treat a short final group separately.
 */
#include "common/utl_base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_decode_table() {
    std::array<int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    // Stops at 64 so that the literal's terminating NUL gets no digit value.
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
    return table;
}

constexpr std::array<int8_t, 256> kDecode = make_decode_table();

}  // namespace

const std::string base64_chars = kAlphabet;

std::string b64encode(const unsigned char* data, unsigned int length) {
    std::string out;
    if (data == nullptr || length == 0)
        return out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((size_t(length) + 2) / 3 * 4);
    unsigned int i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One left-over byte 0x4D gives digits 19 and 16, hence "TQ==".
    if (unsigned int rest = length - i; rest != 0) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (rest == 2)
            v |= uint32_t(data[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<unsigned char> b64decode(std::string_view text) {
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (char c : text) {
        int8_t d = kDecode[static_cast<unsigned char>(c)];
        if (d < 0)
            break;  // "=" and every character outside the alphabet end the input
        group = group << 6 | uint32_t(d);
        if (++count == 4) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            count = 0;
        }
    }
    if (count >= 2) {
        // Moves the digits to the top of the 24 bits, as in a full group: "TQ" is 1232, shifted by
        // 12 it is 0x4D0000, and the top byte is 0x4D.
        group <<= 6 * (4 - count);
        out.push_back(uint8_t(group >> 16));
        if (count == 3)
            out.push_back(uint8_t(group >> 8));
    }
    return out;
}
