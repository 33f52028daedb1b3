// Texts in fixed-width char fields: NUL-terminated, except that a text
// filling its field completely has no terminator.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// The length of the longest prefix of `text` of at most `limit` bytes that
// does not end inside a UTF-8 character. A text that is no UTF-8 where it
// would be cut is cut at `limit`.
inline size_t utf8_prefix_length(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return text.size();
    auto continues = [&](size_t at) {
        return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0 && continues(cut); ++back)
        --cut;
    return continues(cut) ? limit : cut;
}

// The field's text: at most its width, or `limit` bytes when that is less.
template <size_t N>
std::string fixed_text(const char (&field)[N], size_t limit = N) {
    return std::string(field, strnlen(field, limit < N ? limit : N));
}

// Stores the longest prefix of whole characters of `text` that fits into
// `limit` bytes (at most the field's width) and zeroes the rest of the field.
template <size_t N>
void put_fixed_text(char (&field)[N], std::string_view text, size_t limit = N) {
    const size_t length = utf8_prefix_length(text, limit < N ? limit : N);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}
