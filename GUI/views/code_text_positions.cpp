#include "code_text_positions.h"

#include <algorithm>

namespace Zorv::UI {

namespace {

// The UTF-8 length of the character that starts at UTF-16 index `i` (i < text.size()), and in
// `units` how many UTF-16 units it takes. A lone surrogate takes what Qt's encoder writes for it.
int character_bytes(const QString& text, qsizetype i, qsizetype& units) {
    const char16_t unit = text.at(i).unicode();
    units = 1;
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(i + 1).unicode())) {
        units = 2;
        return 4;
    }
    if (QChar::isSurrogate(unit)) {
        static const int lone = int(QString(QChar(unit)).toUtf8().size());
        return lone;
    }
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

}  // namespace

int utf8_offset(const QString& text, int position) {
    const qsizetype end = std::clamp<qsizetype>(position, 0, text.size());
    int bytes = 0;
    qsizetype units = 1;
    for (qsizetype i = 0; i < end; i += units) {
        const int size = character_bytes(text, i, units);
        if (i + units > end) {
            break;
        }
        bytes += size;
    }
    return bytes;
}

int utf16_position(const QString& text, int offset) {
    if (offset <= 0) {
        return 0;
    }
    int bytes = 0;
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units) {
        bytes += character_bytes(text, i, units);
        if (bytes > offset) {
            return int(i);
        }
    }
    return int(text.size());
}

int utf8_length(const QString& text) {
    return utf8_offset(text, int(std::min<qsizetype>(text.size(), INT32_MAX)));
}

}  // namespace Zorv::UI
