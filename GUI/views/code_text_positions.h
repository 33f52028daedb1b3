#pragma once

#include <QString>

namespace Zorv::UI {

// Text positions of a code input's text in both counts: the UTF-8 byte offsets that the code
// input's rules use, and the UTF-16 positions of Qt's text fields. Both map by whole characters
// (code points): U+1F600 is four bytes and two UTF-16 units, and no position falls inside it.

// The UTF-8 offset of the UTF-16 `position` of `text` (clamped to the text; a position inside a
// surrogate pair counts from the pair's start).
int utf8_offset(const QString& text, int position);

// The UTF-16 position of the UTF-8 `offset` of `text`: the start of the character that holds
// that byte (0 when the offset is at or below 0; the text's length when at or past its end).
int utf16_position(const QString& text, int offset);

// The length of `text` in UTF-8 bytes.
int utf8_length(const QString& text);

}  // namespace Zorv::UI
