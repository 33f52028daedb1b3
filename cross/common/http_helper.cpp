/*
 * Checks and splits URLs, host names and IP addresses without touching the network. ParseUrl moves
 * one position from the scheme over the host and the optional port to the path, and throws as soon
 * as a check fails. The other public functions are independent of it and report failure by their
 * result. The character helpers compare fixed ASCII ranges, so the locale plays no part.
 */
#include "http_helper.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace Zorv::Http {

namespace {

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20 without
    // the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool EndsHost(char c) {
    return c == ':' || c == '/' || c == '?' || c == '#';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `groups` groups of 1 to `width` characters that `accept` takes, separated
// by `separator`, and nothing else.
template <class Accept>
bool IsGroups(const std::string& text, size_t groups, size_t width, char separator, Accept accept) {
    size_t group = 0;
    size_t length = 0;
    for (char c : text) {
        if (c == separator) {
            // A separator may neither follow an empty group nor open one group too many: in
            // "1.2.3.4." the fourth dot raises group to 4 and fails.
            if (length == 0 || ++group == groups)
                return false;
            length = 0;
        } else if (accept(c) && ++length <= width) {
            continue;
        } else {
            return false;
        }
    }
    return group == groups - 1 && length != 0;
}

}  // namespace

UrlParts ParseUrl(const std::string& url) {
    UrlParts parts;
    size_t pos = 0;
    if (url.rfind("http://", 0) == 0) {
        parts.port = 80;
        pos = 7;
    } else if (url.rfind("https://", 0) == 0) {
        parts.port = 443;
        pos = 8;
    } else {
        throw std::runtime_error("Unsupported URL scheme");
    }
    if (pos == url.size())
        throw std::runtime_error("Invalid URL");
    for (char c : url)
        if (IsControl(c))
            throw std::runtime_error("Invalid URL");

    // The authority runs to the first "/", "?" or "#"; user-info in it is
    // refused rather than taken for a host and a port.
    const size_t authorityEnd = url.find_first_of("/?#", pos);
    // Only this span is searched, so an "@" in the path or query is accepted.
    const size_t authorityLength = (authorityEnd == std::string::npos ? url.size() : authorityEnd) - pos;
    if (url.substr(pos, authorityLength).find('@') != std::string::npos)
        throw std::runtime_error("Invalid URL");

    if (url[pos] == '[') {
        const size_t close = url.find(']', pos + 1);
        if (close == std::string::npos || close > pos + authorityLength)
            throw std::runtime_error("Invalid IPv6 URL");
        parts.host = url.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        if (pos < url.size() && !EndsHost(url[pos]))
            throw std::runtime_error("Invalid URL");
    } else {
        size_t end = pos;
        while (end < url.size() && !EndsHost(url[end]))
            ++end;
        parts.host = url.substr(pos, end - pos);
        pos = end;
    }
    if (parts.host.empty())
        throw std::runtime_error("Empty host");

    if (pos < url.size() && url[pos] == ':') {
        size_t end = url.find_first_of("/?#", pos + 1);
        if (end == std::string::npos)
            end = url.size();
        const std::string text = url.substr(pos + 1, end - pos - 1);
        if (text.empty())
            throw std::runtime_error("Invalid port");
        const int port = std::stoi(text);
        if (port < 1 || port > 65535)
            throw std::runtime_error("Port out of range");
        parts.port = static_cast<uint16_t>(port);
        pos = end;
    }

    std::string path = url.substr(pos);
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    parts.path = std::move(path);
    return parts;
}

bool IsDomainName(const std::string& text) {
    // Labels up to the last ".", each non-empty of letters, digits and "-";
    // after it at least two letters.
    const size_t lastDot = text.rfind('.');
    // At least two characters must follow the last dot: "a.b" leaves 1 and fails.
    if (lastDot == std::string::npos || text.size() - lastDot - 1 < 2)
        return false;
    for (size_t i = lastDot + 1; i < text.size(); ++i)
        if (!IsLetter(text[i]))
            return false;
    bool labelEmpty = true;
    // The loop includes the last dot, so the label before it is checked as well: ".com" and
    // "a..com" fail.
    for (size_t i = 0; i <= lastDot; ++i) {
        const char c = text[i];
        if (c == '.') {
            if (labelEmpty)
                return false;
            labelEmpty = true;
        } else if (IsLetter(c) || IsDigit(c) || c == '-') {
            labelEmpty = false;
        } else {
            return false;
        }
    }
    return true;
}

bool IsIPAddress(const std::string& text) {
    return IsGroups(text, 4, 3, '.', IsDigit) || IsGroups(text, 8, 4, ':', IsHexDigit);
}

uint32_t IpStringToUint32(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        return 0;
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return 0;
    return ntohl(address.s_addr);
}

}  // namespace Zorv::Http
