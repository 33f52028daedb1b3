// Hex digits of bytes and the value of one hex digit, for every module of the
// client that writes or reads bytes as two digits each. Header only, so that
// the NSS tool library uses it without linking the foundation.
#pragma once

#include <cstddef>
#include <string>

namespace Zorv::Hex {

enum class Case { Lower, Upper };

// The digit of the low four bits of `value`.
constexpr char Digit(unsigned value, Case letters) {
    return (letters == Case::Upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0x0F];
}

// Writes the two digits of each of `size` bytes to `out`, high digit first
// (2 * size characters, no NUL); returns the end.
inline char* Write(char* out, const void* data, size_t size, Case letters) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        *out++ = Digit(bytes[i] >> 4, letters);
        *out++ = Digit(bytes[i], letters);
    }
    return out;
}

// The digits of `size` bytes; `separator`, unless it is '\0', stands between
// two bytes.
inline std::string Text(const void* data, size_t size, Case letters, char separator = '\0') {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(size * (separator != '\0' ? 3 : 2));
    for (size_t i = 0; i < size; ++i) {
        if (i > 0 && separator != '\0')
            text += separator;
        text += Digit(bytes[i] >> 4, letters);
        text += Digit(bytes[i], letters);
    }
    return text;
}

// The value of a hex digit of either case; -1 for any other character.
constexpr int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace Zorv::Hex
