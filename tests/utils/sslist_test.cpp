// The fixed-width string list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/Utils.h"

namespace {

class SSListTest : public ::testing::Test {
protected:
    void SetUp() override { initSSList(&list_, 48); }
    void TearDown() override { clearSSList(&list_); }

    void Fill(const std::vector<std::string>& texts) {
        for (const std::string& t : texts)
            ASSERT_EQ(addSSList(&list_, t.c_str()), 0);
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (int32_t i = 0; const char* t = getSSList(&list_, i); ++i)
            out.push_back(t);
        return out;
    }

    SSList list_{nullptr, 0};
};

TEST_F(SSListTest, TextsAreCutToTheWidthAndNulPadded) {
    const std::string long_text(60, 'x');
    Fill({long_text, "short"});
    EXPECT_EQ(std::string(getSSList(&list_, 0)), std::string(48, 'x'));
    const char* s = getSSList(&list_, 1);
    EXPECT_STREQ(s, "short");
    for (int i = 5; i <= 48; ++i)
        EXPECT_EQ(s[i], '\0') << i;
    EXPECT_EQ(getSSList(&list_, 2), nullptr);
    EXPECT_EQ(getSSList(&list_, -1), nullptr);
}

TEST_F(SSListTest, LengthCountsEveryTextWithItsTerminator) {
    EXPECT_EQ(getSSListLen(&list_), 0u);
    Fill({"ab", "c"});
    EXPECT_EQ(getSSListLen(&list_), 5u);
    Fill({""});
    EXPECT_EQ(getSSListLen(&list_), 6u);
}

TEST_F(SSListTest, SetReplacesOnlyAnExistingNode) {
    Fill({"one", "two"});
    setSSList(&list_, 1, std::string(50, 'y').c_str());
    setSSList(&list_, 5, "none");
    setSSList(&list_, 0, nullptr);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"", std::string(48, 'y')}));
}

TEST_F(SSListTest, Deletions) {
    Fill({"a", "b", "c"});
    delSSList(&list_, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"b", "c"}));
    delSSList(&list_, 7);
    delSSList(&list_, -1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"b", "c"}));
    Fill({"d"});
    delSSList(&list_, 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"b", "d"}));
    delSSList(&list_, 1);
    Fill({"e"});
    EXPECT_EQ(Texts(), (std::vector<std::string>{"b", "e"}));

    delSSListFirstN(&list_, 0);
    EXPECT_EQ(Texts().size(), 2u);
    Fill({"f", "g"});
    delSSListFirstN(&list_, 3);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"g"}));
    delSSListFirstN(&list_, 10);
    EXPECT_EQ(list_.first, nullptr);
}

TEST_F(SSListTest, InitEmptiesTheListAndSetsANewWidth) {
    Fill({"abcdef", "ghijkl"});
    initSSList(&list_, 3);
    EXPECT_EQ(list_.first, nullptr);
    EXPECT_EQ(list_.width, 3);
    Fill({"abcdef"});
    EXPECT_EQ(Texts(), (std::vector<std::string>{"abc"}));
    initSSList(&list_, -5);
    EXPECT_EQ(list_.width, 0);
    Fill({"abc"});
    EXPECT_EQ(Texts(), (std::vector<std::string>{""}));
}

TEST(SSList, NullListIsRefused) {
    EXPECT_EQ(addSSList(nullptr, "x"), -1);
    EXPECT_EQ(getSSList(nullptr, 0), nullptr);
    EXPECT_EQ(getSSListLen(nullptr), 0u);
    initSSList(nullptr, 4);
    clearSSList(nullptr);
    setSSList(nullptr, 0, "x");
    delSSList(nullptr, 0);
    delSSListFirstN(nullptr, 1);
}

}  // namespace
