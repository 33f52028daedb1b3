// RegexCache: one compilation per pattern while it stays among the 50 most recently used.
#include <gtest/gtest.h>

#include <string>

#include "gui_regex_cache.h"

namespace {

class Cache : public ::testing::Test {
protected:
    void SetUp() override { cache.clear(); }
    RegexCache& cache = RegexCache::instance();
};

std::string pattern(int i) {
    return "p" + std::to_string(i) + "[0-9]*";
}

TEST_F(Cache, SamePatternGivesTheSameExpression) {
    const std::regex& first = cache.get("[a-z]+");
    EXPECT_EQ(&cache.get("[a-z]+"), &first);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(std::regex_match("abc", first));
}

TEST_F(Cache, FiftyFirstPatternDropsTheLeastRecentlyUsed) {
    for (int i = 0; i < 50; ++i) {
        cache.get(pattern(i));
    }
    const std::regex* kept = &cache.get(pattern(0));  // used again: now the most recent
    cache.get(pattern(50));
    EXPECT_EQ(cache.size(), 50u);
    EXPECT_EQ(cache.find(pattern(1)), nullptr);  // the longest unused went
    ASSERT_NE(cache.find(pattern(0)), nullptr);
    EXPECT_EQ(&cache.find(pattern(0))->regex, kept);
    EXPECT_NE(cache.find(pattern(50)), nullptr);
}

TEST_F(Cache, InvalidPatternIsNeverCached) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(cache.get("(["), std::regex_error);
        EXPECT_EQ(cache.size(), 0u);
    }
}

TEST_F(Cache, CompiledWithoutSubMatches) {
    std::smatch match;
    const std::string text = "ab";
    ASSERT_TRUE(std::regex_match(text, match, cache.get("(a)(b)")));
    EXPECT_EQ(match.size(), 1u);
}

}  // namespace
