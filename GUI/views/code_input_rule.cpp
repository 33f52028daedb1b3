/*
 * Gives markup the code input's rules: each method converts its arguments, hands them to a free
 * function and converts the answer back. The object keeps no state, so calls need no order.
 */
#include "code_input_rule.h"

#include <QVariantList>

#include "code_input_geometry.h"
#include "code_text_positions.h"

namespace Zorv::UI {

bool code_key_overwrites(const std::string& key_text) {
    static const std::string space = " ";
    static const std::string del = "\x7f";
    static const std::string first_special = "\xef\x9c\x80";  // U+F700
    static const std::string last_special = "\xef\x9f\xbf";   // U+F7FF
    // std::string compares bytes as unsigned, and UTF-8 byte order follows code point order, so
    // plain comparisons work as range tests. Empty text and a tab sort below the space and are
    // refused; "é" passes.
    if (key_text < space || key_text == del) {
        return false;
    }
    return !(key_text >= first_special && key_text <= last_special);
}

QVariantMap CodeInputRule::of(double width, bool token_mode, double gap,
                              int cursor_character) const {
    // Narrowing first keeps the arithmetic in single precision; the results are only widened for
    // markup.
    const CodeInputGeometry g =
        code_input_geometry(float(width), token_mode, float(gap), cursor_character);
    QVariantList cell_x;
    for (float x : g.cell_x) {
        cell_x.append(double(x));
    }
    return {
        {QStringLiteral("cells"), g.cells},
        {QStringLiteral("split"), g.split},
        {QStringLiteral("active"), g.active},
        {QStringLiteral("cell_width"), double(g.cell_width)},
        {QStringLiteral("row_width"), double(g.row_width)},
        {QStringLiteral("row_start"), double(g.row_start)},
        {QStringLiteral("cell_x"), cell_x},
        {QStringLiteral("separator_x"), double(g.separator_x)},
        {QStringLiteral("separator_end"), double(g.separator_end)},
    };
}

bool CodeInputRule::image_mode(double cell_width, double cell_height, double scale_factor) const {
    return code_cell_image_mode(float(cell_width), float(cell_height), scale_factor);
}

bool CodeInputRule::overwrites(const QString& key_text) const {
    return code_key_overwrites(key_text.toStdString());
}

int CodeInputRule::utf8_offset(const QString& text, int position) const {
    // The namespace is spelled out because the method of the same name hides the free function.
    return Zorv::UI::utf8_offset(text, position);
}

int CodeInputRule::utf16_position(const QString& text, int offset) const {
    return Zorv::UI::utf16_position(text, offset);
}

int CodeInputRule::utf8_length(const QString& text) const {
    return Zorv::UI::utf8_length(text);
}

}  // namespace Zorv::UI
