// PKCS#11 URIs: the provider's reader over arbitrary text (what it accepts
// reads the same once its values are encoded again), and the client's
// builder read back by it (token, object and PIN come back unchanged).
//
// Input: one selector byte; reader: the rest is the URI; builder: two
// length bytes, then token, object and PIN.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pkcs11_uri.h"
#include "tpm2_openssl_pkcs11.h"

namespace {

using zorv_p11::ParsePkcs11Uri;
using zorv_p11::PercentEncode;

void Reader(std::string_view text) {
    const auto uri = ParsePkcs11Uri(text);
    if (!uri)
        return;
    std::string again = "pkcs11:";
    auto add = [&again](const char* name, const std::optional<std::string>& value) {
        if (value)
            again += std::string(name) + "=" + PercentEncode(*value) + ";";
    };
    add("token", uri->token);
    add("manufacturer", uri->manufacturer);
    add("serial", uri->serial);
    add("model", uri->model);
    add("object", uri->object);
    if (uri->id)
        add("id", std::string(uri->id->begin(), uri->id->end()));
    add("type", uri->type);
    if (uri->pin)
        again += "?pin-value=" + PercentEncode(*uri->pin);
    const auto reread = ParsePkcs11Uri(again);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(reread->token == uri->token && reread->manufacturer == uri->manufacturer &&
               reread->serial == uri->serial && reread->model == uri->model &&
               reread->object == uri->object && reread->id == uri->id &&
               reread->type == uri->type && reread->pin == uri->pin);
}

// A C string's view of fuzzed bytes: up to the first NUL.
std::string CString(std::string_view bytes) {
    return std::string(bytes.substr(0, bytes.find('\0')));
}

void Builder(zorv_fuzz::Input& in) {
    const size_t tokenLength = in.byte(), objectLength = in.byte();
    const std::string token = CString(in.bytes(tokenLength));
    const std::string object = CString(in.bytes(objectLength));
    const std::string pin = CString(in.rest());
    const std::string text = TPMSigner::create_pkcs11_uri(token.c_str(), object.c_str(), pin.c_str());
    if (token.empty()) {
        FUZZ_CHECK(text.empty());
        return;
    }
    const auto uri = ParsePkcs11Uri(text);
    FUZZ_CHECK(uri);
    FUZZ_CHECK(uri->token == token);
    FUZZ_CHECK(object.empty() ? !uri->object : uri->object == object);
    FUZZ_CHECK(pin.empty() ? !uri->pin : uri->pin == pin);
    FUZZ_CHECK(uri->type == std::string("private"));
    FUZZ_CHECK(!uri->id && !uri->manufacturer && !uri->serial && !uri->model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    if (in.byte() & 1)
        Builder(in);
    else
        Reader(in.rest());
    return 0;
}
