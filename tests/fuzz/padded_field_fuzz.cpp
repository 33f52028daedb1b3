// The blank-padded PKCS#11 text fields over arbitrary fields and texts:
// input = field length (one byte), the field, then the text up to its first
// zero byte. Both functions agree with a plain reading of the rule and never
// read past the field or the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "tpm2_openssl_pkcs11.h"

namespace {

bool AllBlanks(const unsigned char* bytes, size_t length) {
    return std::all_of(bytes, bytes + length, [](unsigned char c) { return c == ' '; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t length = std::min<size_t>(data[0], size - 1);
    // Copies of their own, so that a read past either end is caught; the
    // field is never null, even when empty.
    const std::unique_ptr<unsigned char[]> fieldBytes(new unsigned char[length]);
    std::copy(data + 1, data + 1 + length, fieldBytes.get());
    const unsigned char* field = fieldBytes.get();
    const std::string text(reinterpret_cast<const char*>(data + 1 + length), size - 1 - length);
    const char* cText = text.c_str();
    const size_t textLength = strlen(cText);

    const size_t compared = std::min(length, textLength);
    const bool expected = std::memcmp(field, cText, compared) == 0 &&
                          AllBlanks(field + compared, length - compared);
    FUZZ_CHECK(pad_str_match_str(field, length, cText) == expected);
    FUZZ_CHECK(pad_str_is_empty(field, length) == AllBlanks(field, length));
    FUZZ_CHECK(pad_str_match_str(field, length, "") == AllBlanks(field, length));
    FUZZ_CHECK(!pad_str_match_str(nullptr, length, cText));
    FUZZ_CHECK(!pad_str_match_str(field, length, nullptr));
    return 0;
}
