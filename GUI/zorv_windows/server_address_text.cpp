/*
 * Sorts a typed server address into an IPv4 address, a server name or neither, the last with a
 * reason in Russian. ReadTypedServerAddress() tries the accepted forms first, then a port suffix,
 * and then picks a reason from the characters used. The splitting helpers return views into the
 * caller's text, which must outlive them.
 */
#include "zorv_windows/server_address_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/profile.h"

namespace Zorv::UI {

namespace {

bool IsDigits(std::string_view text) {
    // The test for empty is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    // Empty parts are kept, so n separators give n + 1 parts: "1..2" becomes "1", "" and "2", and
    // an empty text gives one empty part.
    for (size_t from = 0;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

// Why a text of digits and dots is no dotted IPv4 address.
const char* DottedReason(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text, '.');
    if (parts.size() != 4 || std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p.empty(); }))
        return "В адресе IPv4 четыре числа";
    const auto tooLarge = [](std::string_view part) {
        // A part made of zeros has no other digit, so min turns npos into its size and the value
        // left is empty, which is not too large.
        const size_t first = std::min(part.find_first_not_of('0'), part.size());
        const std::string_view value = part.substr(first);
        // Two texts of three digits compare like numbers, and since nothing is converted, a part
        // of any length cannot overflow.
        return value.size() > 3 || (value.size() == 3 && value > "255");
    };
    if (std::any_of(parts.begin(), parts.end(), tooLarge))
        return "Числа адреса IPv4 — от 0 до 255";
    // Tested after the range, so "0300" is reported as too large and "010" for its leading zero.
    if (std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p.size() > 1 && p[0] == '0'; }))
        return "Числа IPv4 — без нулей впереди";
    return "Числа адреса IPv4 — от 0 до 255";
}

// A dotted IPv4 address, or nothing.
bool ReadIPv4(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    if (!QETAAddress::isIPAddress(text) || text.find(':') != std::string::npos ||
        ::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

}  // namespace

TypedServerAddress ReadTypedServerAddress(const std::string& text) {
    TypedServerAddress out;
    if (ReadIPv4(text, out.ipv4)) {
        // The profile reads the address 0 as "no address".
        if (out.ipv4 == 0) {
            out.reason = "0.0.0.0 — не адрес сервера";
            return out;
        }
        out.kind = TypedServerAddress::Kind::IPv4;
        return out;
    }
    if (QETAAddress::isDomainName(text)) {
        out.kind = TypedServerAddress::Kind::Name;
        return out;
    }
    // An address or a name with a port after one colon.
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos &&
        IsDigits(std::string_view(text).substr(colon + 1))) {
        const std::string host = text.substr(0, colon);
        uint32_t ignored = 0;
        if (ReadIPv4(host, ignored) || QETAAddress::isDomainName(host)) {
            out.reason = "Порт в адрес не входит";
            return out;
        }
    }
    // Without the test for empty, an empty text would count as numeric and get a reason about IPv4
    // numbers.
    const bool numeric = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
    });
    const bool hexColons = colon != std::string::npos && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    });
    // At most one of the two flags is set, since hexColons needs a colon and numeric rules it out.
    if (hexColons)
        out.reason = "Адреса IPv6 не поддерживаются";
    else if (numeric)
        out.reason = DottedReason(text);
    else
        out.reason = "Не адрес IPv4 и не имя сервера";
    return out;
}

}  // namespace Zorv::UI
