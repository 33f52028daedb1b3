#include "input_validation.h"

#include <regex>

#include "gui_regex_cache.h"

namespace Zorv::UI {

bool MatchesWholeText(const std::string& text, const std::string& pattern) {
    if (pattern.empty()) {
        return true;
    }
    if (text.size() > kMaxValidatedTextLength) {
        return false;
    }
    try {
        return std::regex_match(text, RegexCache::instance().get(pattern));
    } catch (const std::regex_error&) {
        // Either the pattern does not compile or the matcher hit its complexity limit.
        return false;
    }
}

}  // namespace Zorv::UI
