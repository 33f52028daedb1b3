// A text from the UI toolkit as UTF-8 for the length of one call, wiped when
// it ends (also by an exception): for a secret that a view hands over and for
// the one-time code that the code input's utilities read.
#pragma once

#include <string.h>

#include <concepts>
#include <string>
#include <utility>

#include <QByteArray>
#include <QString>

namespace Zorv {

class WipedUtf8 {
public:
    // The toolkit's own UTF-8 conversion is wiped as soon as it is copied, and
    // also when the copy fails.
    explicit WipedUtf8(const QString& text) {
        QByteArray utf8 = text.toUtf8();
        const ConversionWipe wipe{utf8};
        bytes_.assign(utf8.constData(), size_t(utf8.size()));
    }
    // The text that `make` returns by value becomes this object's own storage
    // without a copy (the returned object is constructed in place), so it is
    // wiped with it.
    template <std::invocable Make>
        requires std::same_as<std::invoke_result_t<Make>, std::string>
    WipedUtf8(std::in_place_t, Make&& make) : bytes_(std::forward<Make>(make)()) {}
    ~WipedUtf8() { wipe(); }
    WipedUtf8(const WipedUtf8&) = delete;
    WipedUtf8& operator=(const WipedUtf8&) = delete;

    const std::string& str() const { return bytes_; }
    // Overwrites the bytes with zeros; the length stays.
    void wipe() { ::explicit_bzero(bytes_.data(), bytes_.size()); }

private:
    struct ConversionWipe {
        QByteArray& bytes;
        ~ConversionWipe() { ::explicit_bzero(bytes.data(), size_t(bytes.size())); }
    };

    std::string bytes_;
};

}  // namespace Zorv
