#include "zorv_windows/server_address_text.h"

#include <arpa/inet.h>

#include <algorithm>

#include "common/profile.h"

namespace Zorv::UI {

TypedServerAddress ReadTypedServerAddress(const std::string& text) {
    TypedServerAddress out;
    in_addr parsed{};
    if (QETAAddress::isIPAddress(text) && text.find(':') == std::string::npos &&
        ::inet_pton(AF_INET, text.c_str(), &parsed) == 1) {
        out.kind = TypedServerAddress::Kind::IPv4;
        out.ipv4 = ntohl(parsed.s_addr);
        return out;
    }
    if (QETAAddress::isDomainName(text)) {
        out.kind = TypedServerAddress::Kind::Name;
        return out;
    }
    const bool numeric = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
    });
    const bool hexColons = text.find(':') != std::string::npos &&
                           std::all_of(text.begin(), text.end(), [](char c) {
                               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                                      c == ':' || c == '.';
                           });
    if (hexColons)
        out.reason = "Адреса IPv6 не поддерживаются";
    else if (numeric && std::count(text.begin(), text.end(), '.') == 3)
        out.reason = "Числа адреса IPv4 — от 0 до 255";
    else if (numeric)
        out.reason = "В адресе IPv4 четыре числа";
    else
        out.reason = "Не адрес IPv4 и не имя сервера";
    return out;
}

}  // namespace Zorv::UI
