#include "host_callbacks.h"

#include <utility>

#include "zorv_windows/wiped_utf8.h"

namespace Zorv::UI {

InputValidatorUtils::InputValidatorUtils(QObject* parent) : QObject(parent) {}

void InputValidatorUtils::on_matches(MatchesHandler handler) {
    matches_ = handler;
    ++revision_;
    emit handler_changed();
}

bool InputValidatorUtils::invoke_matches(const std::string& text,
                                         const std::string& pattern) const {
    return matches_ ? matches_(text, pattern) : false;
}

bool InputValidatorUtils::matches(const QString& text, const QString& pattern) const {
    return invoke_matches(text.toStdString(), pattern.toStdString());
}

CodeInputUtils::CodeInputUtils(QObject* parent) : QObject(parent) {}

void CodeInputUtils::installed() {
    ++revision_;
    emit handler_changed();
}

void CodeInputUtils::on_byte_offset(ByteOffsetHandler handler) {
    byte_offset_ = handler;
    installed();
}

void CodeInputUtils::on_character_offset(CharacterOffsetHandler handler) {
    character_offset_ = handler;
    installed();
}

void CodeInputUtils::on_slice(SliceHandler handler) {
    slice_ = handler;
    installed();
}

int CodeInputUtils::invoke_byte_offset(const std::string& text, int character_index) const {
    return byte_offset_ ? byte_offset_(text, character_index) : 0;
}

int CodeInputUtils::invoke_character_offset(const std::string& text, int byte_index) const {
    return character_offset_ ? character_offset_(text, byte_index) : 0;
}

std::string CodeInputUtils::invoke_slice(const std::string& text, int from, int to) const {
    return slice_ ? slice_(text, from, to) : std::string();
}

// The texts are a one-time code or a token PIN and code: every copy made here
// is wiped before the call returns. The script engine keeps copies of its own
// that nothing here can wipe: the code as the markup holds it (the input's
// text and every string the markup builds from it), the QString each call
// receives, and the QString that slice returns; they stay until the engine
// reuses their memory.
int CodeInputUtils::byte_offset(const QString& text, int character_index) const {
    const WipedUtf8 code(text);
    return invoke_byte_offset(code.str(), character_index);
}

int CodeInputUtils::character_offset(const QString& text, int byte_index) const {
    const WipedUtf8 code(text);
    return invoke_character_offset(code.str(), byte_index);
}

QString CodeInputUtils::slice(const QString& text, int from, int to) const {
    const WipedUtf8 code(text);
    const WipedUtf8 part(std::in_place, [&] { return invoke_slice(code.str(), from, to); });
    return QString::fromStdString(part.str());
}

}  // namespace Zorv::UI
