#include "pkcs11_uri.h"

#include <openssl/crypto.h>

#include <atomic>
#include <set>

namespace zorv_p11 {

namespace {

std::atomic<WipeObserver> wipeObserver{nullptr};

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

// Decodes into `out`, whose buffer is reserved once so that no partial
// copy of a value (a PIN among them) is left behind in freed memory.
bool PercentDecode(std::string_view text, std::string& out) {
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Calls `take(name, value)` for each "name=value" of `part` split at `sep`;
// false when an item has no "=" or `take` refuses it. `take` may move the
// value away; what is left of it is wiped.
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
        std::string value;
        const bool ok = PercentDecode(item.substr(eq + 1), value) && take(item.substr(0, eq), value);
        WipeString(value, "URI attribute value");
        if (!ok)
            return false;
    }
    return true;
}

template <typename T>
bool SetOnce(std::optional<T>& field, T& value) {
    if (field)
        return false;
    field = std::move(value);
    return true;
}

bool IsIgnoredPathAttribute(std::string_view name) {
    return name.substr(0, 2) == "x-" || name.substr(0, 8) == "library-" ||
           name.substr(0, 5) == "slot-";
}

// Fills `uri` from `text`; false when it is malformed.
bool ParseInto(std::string_view text, Pkcs11Uri& uri) {
    constexpr std::string_view kScheme = "pkcs11:";
    if (text.size() < kScheme.size())
        return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        // The scheme name is case-insensitive, for its letters only: the
        // digits and the colon match themselves and nothing else.
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kScheme[i])
            return false;
    }
    text.remove_prefix(kScheme.size());
    const size_t question = text.find('?');
    const std::string_view path = text.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : text.substr(question + 1);

    std::set<std::string> ignored;
    const bool pathOk = ForEachAttribute(path, ';', [&](std::string_view name, std::string& value) {
        if (name == "token")
            return SetOnce(uri.token, value);
        if (name == "manufacturer")
            return SetOnce(uri.manufacturer, value);
        if (name == "serial")
            return SetOnce(uri.serial, value);
        if (name == "model")
            return SetOnce(uri.model, value);
        if (name == "object")
            return SetOnce(uri.object, value);
        if (name == "id") {
            std::vector<uint8_t> id(value.begin(), value.end());
            return SetOnce(uri.id, id);
        }
        if (name == "pin-value")
            return SetOnce(uri.pin, value);
        if (name == "type") {
            if (value != "cert" && value != "private" && value != "public" &&
                value != "secret-key" && value != "data")
                return false;
            return SetOnce(uri.type, value);
        }
        return IsIgnoredPathAttribute(name) && ignored.insert(std::string(name)).second;
    });
    if (!pathOk)
        return false;
    // Query attributes: the PIN; the other standard ones (pin-source,
    // module-name, module-path) are not used here. None of them may repeat,
    // and a PIN in the query besides one in the path is a repeat too.
    std::optional<std::string> pinSource, moduleName, modulePath;
    const bool queryOk = ForEachAttribute(query, '&', [&](std::string_view name, std::string& value) {
        if (name == "pin-value")
            return SetOnce(uri.pin, value);
        if (name == "pin-source")
            return SetOnce(pinSource, value);
        if (name == "module-name")
            return SetOnce(moduleName, value);
        if (name == "module-path")
            return SetOnce(modulePath, value);
        return true;
    });
    return queryOk;
}

}  // namespace

std::optional<Pkcs11Uri> ParsePkcs11Uri(std::string_view text) {
    // Built in place and returned as is: no moved-from copy of the PIN.
    std::optional<Pkcs11Uri> result(std::in_place);
    if (!ParseInto(text, *result)) {
        WipePin(*result);
        result.reset();
    }
    return result;
}

void WipeString(std::string& secret, const char* what) {
    // The whole buffer: a short string keeps its bytes inside the object
    // even after it was moved from.
    OPENSSL_cleanse(secret.data(), secret.capacity());
    if (WipeObserver observer = wipeObserver.load())
        observer(secret.data(), secret.capacity(), what);
    secret.clear();
}

void WipePin(Pkcs11Uri& uri) {
    if (!uri.pin)
        return;
    WipeString(*uri.pin, "URI PIN");
    uri.pin.reset();
}

WipeObserver SetWipeObserverForTest(WipeObserver observer) {
    return wipeObserver.exchange(observer);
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
