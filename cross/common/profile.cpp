#include "common/profile.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>

#include "common/net_helper.h"

namespace {

// The address tests below are hand-written matchers of the two patterns
// rather than std::regex: the library's matcher recurses once per character
// and runs out of stack on long texts.

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_label_char(char c) {
    return is_letter(c) || is_digit(c) || c == '-';
}

// The text is `groups` runs of 1 to `max_run` characters that pass `accept`,
// separated by `separator`.
template <class Accept>
bool is_grouped(std::string_view text, char separator, int groups, size_t max_run, Accept accept) {
    int seen = 0;
    size_t run = 0;
    for (char c : text) {
        if (c == separator) {
            if (run == 0 || ++seen == groups)
                return false;
            run = 0;
        } else if (accept(c) && ++run <= max_run) {
            continue;
        } else {
            return false;
        }
    }
    return run != 0 && seen == groups - 1;
}

// The address that usingQetaAddr names, or null; `limit` is the number of
// addresses that may be in use.
template <class Addresses>
auto* address_in_use(Addresses& addresses, int32_t index, size_t limit) {
    if (index < 0 || size_t(index) >= limit || size_t(index) >= addresses.size())
        return static_cast<decltype(&addresses[0])>(nullptr);
    return &addresses[size_t(index)];
}

// A domain name that has not resolved yet is resolved now.
bool needs_resolution(const QETAAddress& address) {
    return address.fa_ipaddr == 0 && address.kind() == AddressKind::DomainName;
}

}  // namespace

std::string QETAAddress::toString() const {
    if (kind() == AddressKind::DomainName)
        return fa_url;
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(fa_ipaddr >> 24),
                  unsigned(fa_ipaddr >> 16 & 0xFF), unsigned(fa_ipaddr >> 8 & 0xFF),
                  unsigned(fa_ipaddr & 0xFF));
    return text;
}

bool QETAAddress::fromString(const std::string& text) {
    in_addr parsed{};
    if (isIPAddress(text) && ::inet_pton(AF_INET, text.c_str(), &parsed) == 1) {
        type = int32_t(AddressKind::IPv4);
        fa_ipaddr = ntohl(parsed.s_addr);
        return true;
    }
    if (isDomainName(text)) {
        const uint32_t resolved = resolveDNS_UL(text);
        fa_url = text;
        type = int32_t(AddressKind::DomainName);
        if (resolved == 0)
            return false;
        fa_ipaddr = resolved;
        return true;
    }
    return false;
}

bool QETAAddress::isDomainName(std::string_view text) {
    // One optional final dot; what remains is at least two dot-separated
    // labels, the last of two or more letters.
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    const size_t last_dot = text.rfind('.');
    if (last_dot == std::string_view::npos)
        return false;
    const std::string_view last = text.substr(last_dot + 1);
    if (last.size() < 2)
        return false;
    for (char c : last) {
        if (!is_letter(c))
            return false;
    }
    size_t run = 0;
    for (char c : text.substr(0, last_dot + 1)) {
        if (c == '.') {
            if (run == 0)
                return false;
            run = 0;
        } else if (is_label_char(c)) {
            ++run;
        } else {
            return false;
        }
    }
    return true;
}

bool QETAAddress::isIPAddress(std::string_view text) {
    return is_grouped(text, '.', 4, 3, is_digit) || is_grouped(text, ':', 8, 4, is_hex_digit);
}

uint32_t Profile::getQETAAddr() const {
    const QETAAddress* address = address_in_use(qetaAddrs, usingQetaAddr, 4);
    if (address == nullptr)
        return 0;
    return needs_resolution(*address) ? resolveDNS_UL(address->fa_url) : address->fa_ipaddr;
}

uint32_t Profile::getQETAAddr() {
    QETAAddress* address = address_in_use(qetaAddrs, usingQetaAddr, SIZE_MAX);
    if (address == nullptr)
        return 0;
    if (needs_resolution(*address))
        address->fa_ipaddr = resolveDNS_UL(address->fa_url);
    return address->fa_ipaddr;
}

bool Profile::isEmpty() const {
    return id == -1 || certificate.uniqId.empty();
}

bool Profile::isEmptyNoAddr() const {
    if (usingQetaAddr < 0 || size_t(usingQetaAddr) > qetaAddrs.size())
        return true;
    return isEmpty();
}
