// Base64: any text decodes without fault, and the coder's statements hold.
#include <cstdint>
#include <string>
#include <vector>

#include "common/utl_base64.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<unsigned char> decoded = b64decode(text);
    // At most three bytes per four characters.
    FUZZ_CHECK(decoded.size() * 4 <= size * 3);

    // Whatever came out encodes to a text that decodes to the same bytes.
    const std::string again = b64encode(decoded.data(), static_cast<unsigned>(decoded.size()));
    FUZZ_CHECK(again.size() % 4 == 0);
    FUZZ_CHECK(b64decode(again) == decoded);

    // The input as bytes round-trips too.
    const std::string encoded = b64encode(data, static_cast<unsigned>(size));
    FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(b64decode(encoded) == std::vector<unsigned char>(data, data + size));
    return 0;
}
