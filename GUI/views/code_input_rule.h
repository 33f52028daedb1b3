#pragma once

#include <string>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace Zorv::UI {

// Whether a key with that key text (KeyText) overwrites the active cell of a code input: every
// printable text, space included. Texts that sort below " " as UTF-8 bytes, U+007F and the block
// U+F700 … U+F7FF (control keys, Delete, arrows, Home, End, page and function keys) do not.
bool code_key_overwrites(const std::string& key_text);

// The code input's arithmetic for markup: `CodeInputRule.of(W, token, gap, c)` gives the row
// (code_input_geometry) under the names cells, split, active, cell_width, row_width, row_start,
// cell_x (a list), separator_x and separator_end; the position functions map between the UTF-16
// positions of the hidden text field and the UTF-8 offsets of the input's rules.
class CodeInputRule : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CodeInputRule)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantMap of(double width, bool token_mode, double gap,
                               int cursor_character) const;
    Q_INVOKABLE bool image_mode(double cell_width, double cell_height, double scale_factor) const;
    Q_INVOKABLE bool overwrites(const QString& key_text) const;
    Q_INVOKABLE int utf8_offset(const QString& text, int position) const;
    Q_INVOKABLE int utf16_position(const QString& text, int offset) const;
    Q_INVOKABLE int utf8_length(const QString& text) const;
};

}  // namespace Zorv::UI
