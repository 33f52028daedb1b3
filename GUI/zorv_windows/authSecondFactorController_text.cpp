// The UTF-8 text functions of the second-factor controller, behind the
// CodeInputUtils global of every window that hosts the prompt. Positions are
// byte offsets; characters are counted by their lead bytes (every byte that is
// not 10xxxxxx), so malformed text is handled too: a stray continuation byte
// belongs to the character before it, and continuation bytes at the very
// start belong to no character.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

#include "authSecondFactorController.h"

namespace Zorv {

namespace {

bool IsLead(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

int Clamp(size_t n) {
    return n > size_t(INT_MAX) ? INT_MAX : int(n);
}

// Where character `index` starts; text.size() when the text has no such
// character.
size_t StartOf(const std::string& text, size_t index) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsLead(text[i]))
            continue;
        if (seen == index)
            return i;
        ++seen;
    }
    return text.size();
}

}  // namespace

int AuthSecondFactorController::codeByteOffset(const std::string& text, int characterIndex) {
    return Clamp(StartOf(text, characterIndex > 0 ? size_t(characterIndex) : 0));
}

int AuthSecondFactorController::codeCharacterOffset(const std::string& text, int byteOffset) {
    if (byteOffset <= 0)
        return 0;
    const size_t end = std::min(size_t(byteOffset), text.size());
    size_t count = 0;
    for (size_t i = 0; i < end; ++i)
        count += IsLead(text[i]) ? 1 : 0;
    return Clamp(count);
}

std::string AuthSecondFactorController::codeSlice(const std::string& text, int from, int to) {
    if (from < 0 || (to >= 0 && to <= from))
        return {};
    // One walk: the start of character `from`, then the start of character
    // `to` (the end of the text when `to` is negative or past the last one).
    size_t seen = 0;
    size_t begin = text.size();
    bool started = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsLead(text[i]))
            continue;
        if (!started && seen == size_t(from)) {
            begin = i;
            started = true;
        } else if (started && to >= 0 && seen == size_t(to)) {
            return text.substr(begin, i - begin);
        }
        ++seen;
    }
    return started ? text.substr(begin) : std::string();
}

}  // namespace Zorv
