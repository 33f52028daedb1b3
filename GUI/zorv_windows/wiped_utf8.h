// A text from the UI toolkit as UTF-8 for the length of one call, wiped when
// it ends (also by an exception): for a secret that a view hands over.
#pragma once

#include <string.h>

#include <string>

#include <QByteArray>
#include <QString>

namespace Zorv {

class WipedUtf8 {
public:
    // The toolkit's own UTF-8 conversion is wiped as soon as it is copied.
    explicit WipedUtf8(const QString& text) {
        QByteArray utf8 = text.toUtf8();
        bytes_.assign(utf8.constData(), size_t(utf8.size()));
        ::explicit_bzero(utf8.data(), size_t(utf8.size()));
    }
    ~WipedUtf8() { wipe(); }
    WipedUtf8(const WipedUtf8&) = delete;
    WipedUtf8& operator=(const WipedUtf8&) = delete;

    const std::string& str() const { return bytes_; }
    // Overwrites the bytes with zeros; the length stays.
    void wipe() { ::explicit_bzero(bytes_.data(), bytes_.size()); }

private:
    std::string bytes_;
};

}  // namespace Zorv
