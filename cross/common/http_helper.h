// Absolute http/https addresses split into host, port and path for the
// feedback web service client, and three small checks of host names and
// addresses. Errors are std::runtime_error with a fixed English text (and
// std::invalid_argument / std::out_of_range from the port conversion);
// nothing here catches.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Http {

struct UrlParts {
    std::string host;     // without the brackets of an IPv6 literal
    uint16_t port = 0;    // explicit, else 80 (http://) or 443 (https://)
    std::string path;     // the rest, query included; "/" when there is none
};

// Splits "http://" or "https://" + host [":" port] [path]. The host ends at
// ":", "/", "?", "#" or the end; a bracketed host is followed by one of
// those or the end. User-info ("@" before the path) and control bytes
// (0x00-0x1F, 0x7F) anywhere are refused. A path that starts with "?" or
// "#" gets a "/" in front.
UrlParts ParseUrl(const std::string& url);

// The whole text is one or more labels of letters, digits and "-", each
// followed by ".", then a label of at least two letters.
bool IsDomainName(const std::string& text);

// Four dot-separated groups of 1 to 3 digits, or eight ":"-separated groups
// of 1 to 4 hexadecimal digits.
bool IsIPAddress(const std::string& text);

// The dotted IPv4 address in host byte order; 0 when the text is not one
// (also when it holds a NUL).
uint32_t IpStringToUint32(const std::string& text);

}  // namespace Zorv::Http
