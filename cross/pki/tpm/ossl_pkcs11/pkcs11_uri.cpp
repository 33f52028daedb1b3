#include "pkcs11_uri.h"

namespace zorv_p11 {

namespace {

// The provider is a module of its own, built from its own sources only (it
// is loaded by the openssl tool as well), so it keeps its own hex digits
// rather than the client's helper in cross/common.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Calls `take(name, value)` for each "name=value" of `part` split at `sep`;
// false when an item has no "=" or `take` refuses it.
template <typename Take>
bool ForEachAttribute(std::string_view part, char sep, Take take) {
    while (!part.empty()) {
        const size_t end = part.find(sep);
        const std::string_view item = part.substr(0, end);
        part = end == std::string_view::npos ? std::string_view() : part.substr(end + 1);
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return false;
        const std::optional<std::string> value = PercentDecode(item.substr(eq + 1));
        if (!value || !take(item.substr(0, eq), *value))
            return false;
    }
    return true;
}

template <typename T>
bool SetOnce(std::optional<T>& field, T value) {
    if (field)
        return false;
    field = std::move(value);
    return true;
}

bool IsIgnoredPathAttribute(std::string_view name) {
    return name.substr(0, 2) == "x-" || name.substr(0, 8) == "library-" ||
           name.substr(0, 5) == "slot-";
}

}  // namespace

std::optional<Pkcs11Uri> ParsePkcs11Uri(std::string_view text) {
    constexpr std::string_view kScheme = "pkcs11:";
    if (text.size() < kScheme.size())
        return std::nullopt;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        // The scheme name is case-insensitive; "pkcs11:" has no letter
        // that "| 0x20" would confuse with another character.
        if ((text[i] | 0x20) != kScheme[i])
            return std::nullopt;
    }
    text.remove_prefix(kScheme.size());
    const size_t question = text.find('?');
    const std::string_view path = text.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : text.substr(question + 1);

    Pkcs11Uri uri;
    const bool pathOk = ForEachAttribute(path, ';', [&](std::string_view name, std::string value) {
        if (name == "token")
            return SetOnce(uri.token, std::move(value));
        if (name == "manufacturer")
            return SetOnce(uri.manufacturer, std::move(value));
        if (name == "serial")
            return SetOnce(uri.serial, std::move(value));
        if (name == "model")
            return SetOnce(uri.model, std::move(value));
        if (name == "object")
            return SetOnce(uri.object, std::move(value));
        if (name == "id")
            return SetOnce(uri.id, std::vector<uint8_t>(value.begin(), value.end()));
        if (name == "pin-value")
            return SetOnce(uri.pin, std::move(value));
        if (name == "type") {
            if (value != "cert" && value != "private" && value != "public" &&
                value != "secret-key" && value != "data")
                return false;
            return SetOnce(uri.type, std::move(value));
        }
        return IsIgnoredPathAttribute(name);
    });
    if (!pathOk)
        return std::nullopt;
    // Query attributes: the PIN; others (pin-source, module-name, ...) are
    // not used here.
    const bool queryOk = ForEachAttribute(query, '&', [&](std::string_view name, std::string value) {
        if (name == "pin-value") {
            uri.pin = std::move(value);
        }
        return true;
    });
    if (!queryOk)
        return std::nullopt;
    return uri;
}

std::string PercentEncode(std::string_view value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const unsigned char b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                                b == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kDigits[b >> 4];
            out += kDigits[b & 0x0F];
        }
    }
    return out;
}

std::string TrimPadded(const unsigned char* field, size_t size) {
    while (size > 0 && (field[size - 1] == ' ' || field[size - 1] == '\0'))
        --size;
    return std::string(reinterpret_cast<const char*>(field), size);
}

}  // namespace zorv_p11
