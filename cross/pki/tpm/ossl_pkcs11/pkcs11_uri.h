// PKCS#11 URIs (RFC 7512): the attributes a URI names, read from its text,
// and the percent-encoding of the values the client puts into one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_p11 {

// What a "pkcs11:" URI selects. An attribute that is absent selects
// anything; values are percent-decoded.
struct Pkcs11Uri {
    std::optional<std::string> token;
    std::optional<std::string> manufacturer;
    std::optional<std::string> serial;
    std::optional<std::string> model;
    std::optional<std::string> object;
    std::optional<std::vector<uint8_t>> id;
    // "cert", "private", "public", "secret-key" or "data".
    std::optional<std::string> type;
    // From the query, or from the path where the client writes it.
    std::optional<std::string> pin;
};

// Reads `text`. Empty when it is not a "pkcs11:" URI, an escape is not
// "%" and two hexadecimal digits, an attribute has no "=", a path attribute
// repeats or is unknown (attributes starting "x-" and the library and slot
// attributes are accepted and ignored), a standard query attribute repeats
// (a PIN in both the path and the query counts as repeated), or `type` has
// an unknown value. The scheme's letters match in either case.
std::optional<Pkcs11Uri> ParsePkcs11Uri(std::string_view text);

// Overwrites every byte of `secret`'s buffer with OPENSSL_cleanse and
// empties it; `what` names it for the observer below.
void WipeString(std::string& secret, const char* what);

// Wipes and drops the URI's PIN.
void WipePin(Pkcs11Uri& uri);

// Called with every buffer that held a secret, right after it was wiped and
// before it is released or reused.
using WipeObserver = void (*)(const void* data, size_t size, const char* what);
WipeObserver SetWipeObserverForTest(WipeObserver observer);

// Every byte outside RFC 3986's unreserved set (ALPHA DIGIT - . _ ~)
// becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view value);

// The token attribute of a label as a URI carries it: the label with the
// blanks that pad a 32-byte PKCS#11 field removed from its end.
std::string TrimPadded(const unsigned char* field, size_t size);

}  // namespace zorv_p11
