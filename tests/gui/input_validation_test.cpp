// The whole-text check behind every window's InputValidatorUtils.matches.
#include <gtest/gtest.h>

#include <string>

#include "zorv_windows/input_validation.h"

using Zorv::UI::kMaxValidatedTextLength;
using Zorv::UI::MatchesWholeText;

namespace {

TEST(MatchesWholeText, Cases) {
    struct Case {
        const char* text;
        const char* pattern;
        bool expected;
    };
    const Case cases[] = {
        {"", "", true},  // empty pattern accepts anything
        {"любой текст", "", true},
        {"abc", "a.c", true},
        {"abc", "ab", false},  // the whole text must match
        {"ab1", "[a-z]+", false},
        {"tunnel_group-1", "[A-Za-z0-9_-]+", true},
        {"tunnel group", "[A-Za-z0-9_-]+", false},
        {"", "[A-Za-z0-9_-]+", false},
        {"abc", "(", false},  // invalid patterns reject
        {"abc", "[", false},
        {"10.0.0.1", R"(\d{1,3}(\.\d{1,3}){3})", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesWholeText(c.text, c.pattern), c.expected)
            << "'" << c.text << "' against '" << c.pattern << "'";
    }
}

// The standard matcher recurses once per character: a long pasted text must be rejected, not
// crash the UI thread.
TEST(MatchesWholeText, LongTextIsRejectedWithoutRecursingIntoIt) {
    const std::string limit(kMaxValidatedTextLength, 'a');
    EXPECT_TRUE(MatchesWholeText(limit, "((([a-z]|[0-9])+)(\\.|-)?)*"));
    EXPECT_FALSE(MatchesWholeText(limit + "a", "[a-z]+"));
    EXPECT_FALSE(MatchesWholeText(std::string(1 << 20, 'a'), "(a|b)*"));
}

}  // namespace
