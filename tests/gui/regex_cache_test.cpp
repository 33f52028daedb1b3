// RegexCache: one compilation per pattern while it stays among the 50 most recently used.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "gui_regex_cache.h"

using zorv_test::allocations_of_this_thread;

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

TEST_F(Cache, AHitAllocatesNothing) {
    const std::string code = "[0-9]{6}";
    const std::size_t beforeMiss = allocations_of_this_thread();
    const std::regex& compiled = cache.get(code);
    EXPECT_GT(allocations_of_this_thread(), beforeMiss);  // the miss compiles

    const std::size_t before = allocations_of_this_thread();
    bool same = true;
    for (int i = 0; i < 100; ++i)
        same = same && &cache.get(code) == &compiled;
    EXPECT_EQ(allocations_of_this_thread(), before);
    EXPECT_TRUE(same);
}

// Compiling allocates and a hit does not, so rounds of look-ups without a
// single allocation compiled nothing.
TEST_F(Cache, APatternCompilesOnceWhileAmongTheFiftyNewest) {
    std::vector<std::string> patterns;
    for (int i = 0; i <= 50; ++i)
        patterns.push_back(pattern(i));
    for (int i = 0; i < 50; ++i)
        cache.get(patterns[i]);

    std::vector<std::vector<int>> rounds(20, std::vector<int>(50));
    std::mt19937 random(7);
    for (std::vector<int>& order : rounds) {
        for (int i = 0; i < 50; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
    }
    const std::size_t before = allocations_of_this_thread();
    for (const std::vector<int>& order : rounds)
        for (int i : order)
            cache.get(patterns[i]);
    EXPECT_EQ(allocations_of_this_thread(), before);

    // A 51st pattern drops the one used longest ago, which compiles anew on
    // its next use; the others are still hits.
    const std::string& oldest = patterns[rounds.back().front()];
    const std::string& newest = patterns[rounds.back().back()];
    cache.get(patterns[50]);
    EXPECT_EQ(cache.find(oldest), nullptr);
    std::size_t mark = allocations_of_this_thread();
    cache.get(newest);
    EXPECT_EQ(allocations_of_this_thread(), mark);
    cache.get(oldest);
    EXPECT_GT(allocations_of_this_thread(), mark);
    EXPECT_EQ(cache.size(), 50u);
}

}  // namespace
