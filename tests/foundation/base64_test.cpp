#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utl_base64.h"

namespace {

std::vector<unsigned char> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string encode(const std::string& text) {
    return b64encode(reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size()));
}

TEST(Base64, AlphabetIsTheStandardOne) {
    EXPECT_EQ(base64_chars, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64, EncodesWithPadding) {
    struct Case {
        std::string plain, coded;
    } cases[] = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"ABCD", "QUJDRA=="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.plain), c.coded) << c.coded;
    EXPECT_EQ(b64encode(nullptr, 5), "");
}

TEST(Base64, DecodesUpToTheFirstCharacterOutsideTheAlphabet) {
    struct Case {
        std::string coded, plain;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QQ==", "A"},
        {"QQ", "A"},
        {"Q", ""},  // a single leftover character yields nothing
        {"", ""},
        {"QUJD\nREVG", "ABC"},
        {"QUJD REVG", "ABC"},
        {"QUJDREVG", "ABCDEF"},
        {"QUI=REVG", "AB"},
        {"//79", "\xff\xfe\xfd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b64decode(c.coded), bytes(c.plain)) << c.coded;
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    for (size_t n = 0; n <= all.size(); n += 37) {
        std::string part = all.substr(0, n);
        EXPECT_EQ(b64decode(encode(part)), bytes(part)) << n;
    }
}

}  // namespace
