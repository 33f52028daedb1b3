// The shared hex digits: both cases, the separator between bytes, writing
// into a caller's buffer, and the value of a digit.
#include <gtest/gtest.h>

#include <string>

#include "common/hex_text.h"

using Zorv::Hex::Case;

TEST(HexText, DigitsOfBytesInEitherCaseWithAnOptionalSeparator) {
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF, 0x10};
    const struct {
        size_t size;
        Case letters;
        char separator;
        const char* text;
    } rows[] = {
        {0, Case::Upper, '\0', ""},
        {0, Case::Lower, ':', ""},
        {1, Case::Lower, ':', "00"},
        {5, Case::Upper, '\0', "000FA5FF10"},
        {5, Case::Lower, '\0', "000fa5ff10"},
        {5, Case::Upper, ':', "00:0F:A5:FF:10"},
        {3, Case::Lower, ' ', "00 0f a5"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Zorv::Hex::Text(bytes, row.size, row.letters, row.separator), row.text) << row.text;
}

TEST(HexText, WriteFillsExactlyTwoCharactersPerByteAndReturnsTheEnd) {
    const unsigned char bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::string buffer(10, '#');
    char* end = Zorv::Hex::Write(buffer.data() + 1, bytes, sizeof bytes, Case::Upper);
    EXPECT_EQ(end, buffer.data() + 9);
    EXPECT_EQ(buffer, "#DEADBEEF#");
    EXPECT_EQ(Zorv::Hex::Write(buffer.data(), bytes, 0, Case::Lower), buffer.data());
}

TEST(HexText, DigitValueOfEveryCharacter) {
    for (int c = -128; c < 128; ++c) {
        int expected = -1;
        if (c >= '0' && c <= '9')
            expected = c - '0';
        else if (c >= 'a' && c <= 'f')
            expected = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            expected = c - 'A' + 10;
        EXPECT_EQ(Zorv::Hex::DigitValue(char(c)), expected) << c;
    }
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(Zorv::Hex::DigitValue(Zorv::Hex::Digit(v, Case::Lower)), int(v));
        EXPECT_EQ(Zorv::Hex::DigitValue(Zorv::Hex::Digit(v, Case::Upper)), int(v));
    }
}
