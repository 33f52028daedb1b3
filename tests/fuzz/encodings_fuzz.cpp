// The client's text converters (CP1251 -> UTF-8, back, CP1251 -> CP866) on
// any text and any output size: the output always ends inside its buffer, a
// cut output is a prefix of the whole one, and UTF-8 -> CP1251 undoes
// CP1251 -> UTF-8.
//
// Input: output size (1 byte), then the text (cut at its first NUL).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "utils/Utils.h"

namespace {

using Convert = void (*)(const unsigned char*, unsigned char*, size_t);

// The converter's output for a buffer of `size` bytes, checked to end inside
// it; the bytes after the terminator are never written.
std::string run(Convert convert, const std::string& text, size_t size) {
    std::vector<unsigned char> out(size + 16, 0xA5);
    convert(reinterpret_cast<const unsigned char*>(text.c_str()), out.data(), size);
    if (size == 0) {
        FUZZ_CHECK(out[0] == 0xA5);
        return std::string();
    }
    const void* end = memchr(out.data(), 0, size);
    FUZZ_CHECK(end != nullptr);
    for (size_t i = size; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == 0xA5);
    return std::string(reinterpret_cast<const char*>(out.data()));
}

void check(Convert convert, const std::string& text, size_t size, size_t whole_size) {
    const std::string whole = run(convert, text, whole_size);
    const std::string cut = run(convert, text, size);
    FUZZ_CHECK(whole.compare(0, cut.size(), cut) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const size_t out_size = in.byte();
    const std::string_view rest = in.rest();
    const std::string text(rest.substr(0, rest.find('\0')));

    check(win1251ToUTF8, text, out_size, 2 * text.size() + 1);
    check(UTF8Towin1251, text, out_size, text.size() + 1);
    check(win1251ToCp866, text, out_size, text.size() + 1);

    // A cut UTF-8 output never ends inside a sequence. In the whole output
    // D0 and D1 only lead the two-byte letters: CP1251 has them as letters.
    const std::string whole = run(win1251ToUTF8, text, 2 * text.size() + 1);
    const std::string cut = run(win1251ToUTF8, text, out_size);
    size_t boundary = 0;
    while (boundary < cut.size()) {
        const unsigned char b = static_cast<unsigned char>(whole[boundary]);
        boundary += (b == 0xD0 || b == 0xD1) ? 2 : 1;
    }
    FUZZ_CHECK(boundary == cut.size());

    FUZZ_CHECK(run(UTF8Towin1251, whole, whole.size() + 1) == text);
    return 0;
}
