// The hash tool's converters (CP1251 <-> UTF-8 with its own forms of Ё and ё)
// on any text and any output size: the output ends inside its buffer, a cut
// output is a prefix of the whole one, and UTF-8 -> CP1251 undoes
// CP1251 -> UTF-8 on the texts it is the inverse for (no Ё, no 0x81).
//
// Input: output size (2 bytes, up to 4 KiB), then the text (cut at its first
// NUL).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Utils.h"
#include "fuzz_support.h"

namespace {

using Convert = void (*)(const char*, char*, size_t);

std::string run(Convert convert, const std::string& text, size_t size) {
    std::vector<char> out(size + 16, '\x5A');
    convert(text.c_str(), out.data(), size);
    if (size == 0) {
        FUZZ_CHECK(out[0] == '\x5A');
        return std::string();
    }
    FUZZ_CHECK(memchr(out.data(), 0, size) != nullptr);
    for (size_t i = size; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == '\x5A');
    return std::string(out.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const size_t out_size = in.u16() % 4097;
    const std::string_view rest = in.rest();
    const std::string text(rest.substr(0, rest.find('\0')));

    const std::string utf8 = run(zorv_win1251ToUTF8, text, 2 * text.size() + 3);
    const std::string cut = run(zorv_win1251ToUTF8, text, out_size);
    FUZZ_CHECK(utf8.compare(0, cut.size(), cut) == 0);
    const std::string back = run(zorv_UTF8Towin1251, text, text.size() + 1);
    const std::string back_cut = run(zorv_UTF8Towin1251, text, out_size);
    FUZZ_CHECK(back.compare(0, back_cut.size(), back_cut) == 0);

    // CNV_ENC is the converter into its own 2048-byte buffer.
    const std::string enc = CNV_ENC(text.c_str());
    FUZZ_CHECK(enc == run(zorv_win1251ToUTF8, text, 2048));

    if (text.find_first_of("\xA8\x81") == std::string::npos)
        FUZZ_CHECK(run(zorv_UTF8Towin1251, utf8, utf8.size() + 1) == text);
    return 0;
}
