// The URL parser and the host checks over arbitrary text. An address either
// throws one of the parser's fixed texts (or the port conversion's
// exceptions) or gives a host free of "@", "/" and control bytes, a port in
// 1..65535 and a path from "/", and reads the same again once written back.
// Under 1 KiB the hand-written host checks agree with std::regex over the
// same patterns.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "common/http_helper.h"
#include "fuzz_support.h"

namespace {

using namespace Zorv::Http;

bool HasControl(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

void Address(const std::string& url) {
    static const std::set<std::string> kTexts = {"Unsupported URL scheme", "Invalid URL", "Invalid IPv6 URL",
                                                 "Empty host", "Invalid port", "Port out of range"};
    UrlParts parts;
    try {
        parts = ParseUrl(url);
    } catch (const std::invalid_argument&) {
        return;
    } catch (const std::out_of_range&) {
        return;
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(kTexts.count(e.what()) == 1);
        return;
    }
    FUZZ_CHECK(!parts.host.empty());
    FUZZ_CHECK(parts.host.find_first_of("@/") == std::string::npos);
    FUZZ_CHECK(!HasControl(parts.host));
    FUZZ_CHECK(parts.port >= 1);
    FUZZ_CHECK(!parts.path.empty() && parts.path[0] == '/');

    const bool bracket = parts.host.find(':') != std::string::npos || parts.host[0] == '[';
    const std::string again = "https://" + (bracket ? "[" + parts.host + "]" : parts.host) + ":" +
                              std::to_string(parts.port) + parts.path;
    const UrlParts reread = ParseUrl(again);
    FUZZ_CHECK(reread.host == parts.host);
    FUZZ_CHECK(reread.port == parts.port);
    FUZZ_CHECK(reread.path == parts.path);
}

void Checks(const std::string& text) {
    IsDomainName(text);
    IsIPAddress(text);
    IpStringToUint32(text);
    if (text.size() >= 1024)
        return;
    static const std::regex kDomain("^(?:[a-zA-Z0-9-]+\\.)+[a-zA-Z]{2,}$", std::regex::ECMAScript);
    static const std::regex kIPv4("^(?:[0-9]{1,3}\\.){3}[0-9]{1,3}$", std::regex::ECMAScript);
    static const std::regex kIPv6("^(?:[A-Fa-f0-9]{1,4}:){7}[A-Fa-f0-9]{1,4}$", std::regex::ECMAScript);
    FUZZ_CHECK(IsDomainName(text) == std::regex_match(text, kDomain));
    FUZZ_CHECK(IsIPAddress(text) == (std::regex_match(text, kIPv4) || std::regex_match(text, kIPv6)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Address(text);
    Checks(text);
    return 0;
}
