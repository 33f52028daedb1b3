#pragma once

#include <cstddef>
#include <string>

namespace Zorv::UI {

// The longest text, in bytes, that is checked against a pattern. The standard library's matcher
// recurses once per character, so a long pasted text would overflow the stack of the UI thread;
// no input of the client comes near this length.
inline constexpr std::size_t kMaxValidatedTextLength = 1024;

// The check behind every window's InputValidatorUtils.matches: true when `pattern` is empty or
// the whole `text` matches the regular expression `pattern` (ECMAScript, compiled through the
// process-wide RegexCache); false when the pattern does not compile, when the matcher gives up,
// and for a text longer than kMaxValidatedTextLength.
bool MatchesWholeText(const std::string& text, const std::string& pattern);

}  // namespace Zorv::UI
