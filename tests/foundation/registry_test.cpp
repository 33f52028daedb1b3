#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/registry.h"
#include "test_util.h"

namespace {

using zorv_test::read_file;
using zorv_test::write_file;

class Registry : public ::testing::Test {
protected:
    const char* dir() const { return tmp_.path().c_str(); }
    std::string file() const { return tmp_.file("registry"); }
    std::string content() const { return read_file(file()); }

    std::string getString(const char* name, int32_t len = 2048) {
        std::vector<char> buffer(size_t(len) + 1, '\x7f');
        if (!Registry_RegGetValueString(dir(), name, buffer.data(), len))
            return "<missing>";
        return buffer.data();
    }

    zorv_test::TempDir tmp_;
};

TEST_F(Registry, WritesTheDocumentedLineFormat) {
    EXPECT_EQ(Registry_RegSetValueUnsignedLongLongHex(dir(), "LogFileMaxSize", 0x400000), 1);
    EXPECT_EQ(Registry_RegSetValueLongIntHex(dir(), "WriteLog", 0), 1);
    EXPECT_EQ(Registry_RegSetValueLongIntHex(dir(), "Minus", -1), 1);
    EXPECT_EQ(Registry_RegSetValueString(dir(), "Text", "a b", 3), 1);
    EXPECT_EQ(content(),
              "LogFileMaxSize\t \"0x400000\"\n"
              "WriteLog\t \"0x0\"\n"
              "Minus\t \"0xFFFFFFFFFFFFFFFF\"\n"
              "Text\t \"a b\"\n");
}

TEST_F(Registry, RoundTripsEveryValueForm) {
    // Numbers through each getter.
    const uint64_t numbers[] = {
        0, 1, 9, 10, 0x400000, 0x7FFFFFFF, 0x80000000, 0x123456789ABCDEF0, UINT64_MAX};
    for (uint64_t n : numbers) {
        ASSERT_EQ(Registry_RegSetValueUnsignedLongLongHex(dir(), "Number", n), 1);
        uint64_t u = 0;
        int64_t s = 0;
        int32_t i = 0;
        EXPECT_EQ(Registry_RegGetValueUnsignedLongLong(dir(), "Number", &u), 1);
        EXPECT_EQ(Registry_RegGetValueLongInt(dir(), "Number", &s), 1);
        EXPECT_EQ(Registry_RegGetValueInt(dir(), "Number", &i), 1);
        EXPECT_EQ(u, n);
        EXPECT_EQ(s, int64_t(n));
        EXPECT_EQ(i, int32_t(uint32_t(n)));
    }
    for (int64_t n : {int64_t(-1), int64_t(-5), INT64_MIN, INT64_MAX}) {
        ASSERT_EQ(Registry_RegSetValueLongIntHex(dir(), "Signed", n), 1);
        int64_t s = 0;
        EXPECT_EQ(Registry_RegGetValueLongInt(dir(), "Signed", &s), 1);
        EXPECT_EQ(s, n);
    }

    // Texts.
    // The longest value whose line fits one read piece of 1023 bytes.
    const std::string texts[] = {"x",   "hello world",         "a\tb", "say \"hi\"", "it's",
                                 "Ж ё", std::string(1014, 'v')};
    for (const auto& text : texts) {
        ASSERT_EQ(Registry_RegSetValueString(dir(), "Text", text.c_str(), int32_t(text.size())), 1);
        EXPECT_EQ(getString("Text"), text);
    }
    // A longer line is read in pieces: the value is what its first piece holds.
    std::string longest(1023, 'w');
    ASSERT_EQ(Registry_RegSetValueString(dir(), "Text", longest.c_str(), 1023), 1);
    EXPECT_EQ(getString("Text"), std::string(1016, 'w'));

    // Bytes as hexadecimal text.
    std::vector<unsigned char> data;
    for (int i = 0; i < 511; ++i)
        data.push_back(uint8_t(i * 37 + 1));
    for (size_t n : {size_t(1), size_t(16), size_t(300)}) {
        ASSERT_EQ(Registry_RegSetValueStringHex(dir(), "Blob", data.data(), int32_t(n)), 1);
        std::vector<unsigned char> out(n + 4, 0xEE);
        EXPECT_EQ(Registry_RegGetValueStringHex(dir(), "Blob", out.data(), int32_t(out.size())), 1);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + long(n), out.begin())) << n;
        EXPECT_EQ(out[n], 0xEE) << "at most half the text's length is decoded";
    }
    EXPECT_EQ(Registry_RegSetValueStringHex(dir(), "Blob", (const unsigned char*)"\x01\xAB", 2), 1);
    EXPECT_EQ(getString("Blob"), "01AB");
    unsigned char one[1] = {};
    EXPECT_EQ(Registry_RegGetValueStringHex(dir(), "Blob", one, 1), 1);
    EXPECT_EQ(one[0], 0x01);
}

TEST_F(Registry, ReadsNumbersByTheirOddRules) {
    struct Case {
        const char* text;
        bool found;
        uint64_t value;
    } cases[] = {
        {"0x1A", true, 26},
        {"0X1a", true, 26},
        {"1Ax", true, 26},
        {"1AX", true, 26},
        {"1a", true, 26},
        {"ff", true, 255},
        {"17o", true, 15},
        {"17O", true, 15},
        {"255", true, 255},
        {"-5", true, 5},          // a sign is no digit
        {"1 2", true, 102},       // every character is a digit position
        {"0x", true, 0},          // nothing after the prefix
        {"x", true, 0},           // trailing x over an empty text
        {"0b101", true, 0xB101},  // "b" makes it hexadecimal
        {"19o", true, 8},         // 9 is no octal digit but still a position
        {"0x1%7", true, 1},       // "%" ends the value
        {"12%", true, 12},
        {"%12", false, 0},
        {"", false, 0},
        {"0x10000000000000001", true, 1},  // wraps
        {"18446744073709551617", true, 1},
    };
    for (const auto& c : cases) {
        write_file(file(), std::string("Other\t \"7\"\nValue\t \"") + c.text + "\"\n");
        uint64_t out = 0xDEAD;
        EXPECT_EQ(Registry_RegGetValueUnsignedLongLong(dir(), "Value", &out), c.found ? 1 : 0)
            << c.text;
        if (c.found) {
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
}

TEST_F(Registry, IntGetterKeepsTheLow32BitsAndWritesOnlyOnSuccess) {
    write_file(file(), "Big\t \"0x100000002\"\nEmpty\t \"\"\n");
    int32_t out = 77;
    EXPECT_EQ(Registry_RegGetValueInt(dir(), "Big", &out), 1);
    EXPECT_EQ(out, 2);
    out = 77;
    EXPECT_EQ(Registry_RegGetValueInt(dir(), "Empty", &out), 0);
    EXPECT_EQ(Registry_RegGetValueInt(dir(), "Missing", &out), 0);
    EXPECT_EQ(out, 77);
}

TEST_F(Registry, MatchesHandWrittenLines) {
    struct Case {
        const char* line;
        const char* value;  // nullptr: the line is not a line of "WriteLog"
    } cases[] = {
        {"WriteLog\t \"0x0\"", "0x0"},
        {"WriteLog=1", "1"},  // the character after the name is skipped unread
        {"WriteLog 1", "1"},
        {"  \t WriteLog\t \"v\"", "v"},  // leading blanks
        {"WriteLog\t    \"v\"", "v"},
        {"WriteLog\t 'v'", "v"},
        {"WriteLog\t v\"", "v"},  // one trailing quote goes
        {"WriteLog\t \"v\"\"", "v\""},
        {"WriteLog\t \"\"", ""},
        {"WriteLog\t\t\"v\"", "\t\"v"},  // a second TAB belongs to the value
        {"WriteLog\t \"a%b\"", "a"},
        {"WriteLog\t \"v\"\r", "v"},
        {"WriteLog", nullptr},  // ends right after the name
        {"WriteLog\t", nullptr},
        {"WriteLog\t  ", nullptr},
        {"WriteLogX\t \"9\"", nullptr},  // a longer name
        {"WriteLog_2\t \"9\"", nullptr},
        {"writelog\t \"9\"", nullptr},
        {"# WriteLog\t \"9\"", nullptr},
    };
    for (const auto& c : cases) {
        write_file(file(), std::string(c.line) + "\n");
        EXPECT_EQ(getString("WriteLog"), c.value ? c.value : "<missing>") << c.line;
    }
}

TEST_F(Registry, ReadsTheFirstLineOfANameAndIgnoresLongerNames) {
    write_file(file(),
               "WriteLogLevel\t \"7\"\n"
               "\n"
               "WriteLog\t \"0x1\"\n"
               "WriteLog\t \"0x2\"\n");
    int32_t value = 0;
    EXPECT_EQ(Registry_RegGetValueInt(dir(), "WriteLog", &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Registry_RegGetValueInt(dir(), "WriteLogLevel", &value), 1);
    EXPECT_EQ(value, 7);
}

TEST_F(Registry, StringGetterCutsToTheBuffer) {
    write_file(file(), "Name\t \"abcdef\"\n");
    EXPECT_EQ(getString("Name", 4), "abc");
    EXPECT_EQ(getString("Name", 1), "");
    char buffer[8] = "keep";
    EXPECT_EQ(Registry_RegGetValueString(dir(), "Name", buffer, 0), 0);
    EXPECT_EQ(Registry_RegGetValueString(dir(), "Name", nullptr, 8), 0);
    EXPECT_STREQ(buffer, "keep");
}

TEST_F(Registry, HexGetterCountsOtherCharactersAsZeroAndIgnoresAnOddDigit) {
    write_file(file(), "Blob\t \"1G2z3\"\n");
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Registry_RegGetValueStringHex(dir(), "Blob", out, 4), 1);
    EXPECT_EQ(out[0], 0x10);
    EXPECT_EQ(out[1], 0x20);
    EXPECT_EQ(out[2], 0xEE);
}

TEST_F(Registry, SetLeavesOneLineAtTheEndAndKeepsTheOthersInOrder) {
    write_file(file(),
               "A\t \"1\"\n"
               "Key\t \"old1\"\n"
               "\n"
               "\n"
               "B\t \"2\"\n"
               "Key\t \"old2\"\n"
               "KeyLonger\t \"3\"\n"
               "Key=old3\n"
               "C\t \"4\"\n");
    EXPECT_EQ(Registry_RegSetValueString(dir(), "Key", "new", 3), 1);
    EXPECT_EQ(content(),
              "A\t \"1\"\n"
              "B\t \"2\"\n"
              "KeyLonger\t \"3\"\n"
              "C\t \"4\"\n"
              "Key\t \"new\"\n");
}

TEST_F(Registry, SetReplacesALineLongerThanOneReadPiece) {
    std::string hex(1022, 'A');  // the line is longer than 1023 bytes
    ASSERT_EQ(Registry_RegSetValueString(dir(), "Blob", hex.c_str(), int32_t(hex.size())), 1);
    ASSERT_EQ(Registry_RegSetValueString(dir(), "Other", "x", 1), 1);
    ASSERT_EQ(Registry_RegSetValueString(dir(), "Blob", hex.c_str(), int32_t(hex.size())), 1);
    EXPECT_EQ(content(), "Other\t \"x\"\nBlob\t \"" + hex + "\"\n");
}

TEST_F(Registry, SetRefusesBadArgumentsWithoutTouchingTheFile) {
    std::string long_value(1024, 'v');
    EXPECT_EQ(Registry_RegSetValueString(dir(), "K", long_value.c_str(), 1024), 0);
    EXPECT_EQ(Registry_RegSetValueString(dir(), "K", "v", 0), 0);
    EXPECT_EQ(Registry_RegSetValueString(dir(), "K", "v", -1), 0);
    EXPECT_EQ(Registry_RegSetValueString(dir(), "K", "", 1), 0);
    EXPECT_EQ(Registry_RegSetValueString(dir(), "K", nullptr, 1), 0);
    EXPECT_EQ(Registry_RegSetValueString(dir(), "", "v", 1), 0);
    EXPECT_EQ(Registry_RegSetValueString("", "K", "v", 1), 0);
    EXPECT_EQ(Registry_RegSetValueString(nullptr, "K", "v", 1), 0);
    unsigned char bytes[512] = {};
    EXPECT_EQ(Registry_RegSetValueStringHex(dir(), "K", bytes, 512), 0);
    EXPECT_EQ(Registry_RegSetValueStringHex(dir(), "K", bytes, 0), 0);
    EXPECT_EQ(Registry_RegSetValueStringHex(dir(), "K", nullptr, 4), 0);
    EXPECT_FALSE(zorv_test::exists(file()));
    EXPECT_EQ(Registry_RegSetValueStringHex(dir(), "K", bytes, 511), 1);
}

TEST_F(Registry, NulBytesAreWrittenAsPercentAndTheCallersTextIsLeftAlone) {
    // The length takes in the terminating NUL of a constant text.
    const char* constant = "ab";
    EXPECT_EQ(Registry_RegSetValueString(dir(), "K", constant, 3), 1);
    EXPECT_EQ(content(), "K\t \"ab%\"\n");
    EXPECT_EQ(getString("K"), "ab");
    char buffer[] = {'x', '\0', 'y'};
    EXPECT_EQ(Registry_RegSetValueString(dir(), "K", buffer, 3), 1);
    EXPECT_EQ(buffer[1], '\0');
    EXPECT_EQ(getString("K"), "x");
}

TEST_F(Registry, MissingFileOrDirectoryReadsAsMissing) {
    uint64_t out = 5;
    EXPECT_EQ(Registry_RegGetValueUnsignedLongLong(dir(), "WriteLog", &out), 0);
    EXPECT_EQ(out, 5u);
    EXPECT_EQ(getString("WriteLog"), "<missing>");
    EXPECT_EQ(Registry_RegSetValueString(tmp_.file("none").c_str(), "K", "v", 1), 0);
    EXPECT_EQ(Registry_RegDelValue(dir(), "WriteLog"), 0);
    EXPECT_FALSE(zorv_test::exists(file()));
}

TEST_F(Registry, DeleteRemovesOnlyTheLinesOfThatName) {
    write_file(file(),
               "BLOCK_NO_IPPACK\t \"0x1\"\n"
               "BLOCK_NO_VPN_IPPACK\t \"0x0\"\n"
               "Note\t \"about BLOCK_NO_IPPACK\"\n"
               "  BLOCK_NO_IPPACK=0x1\n"
               "BLOCK_NO_IPPACK_OLD\t \"0x1\"\n"
               "Last\t \"no line break\"");
    EXPECT_EQ(Registry_RegDelValue(dir(), "BLOCK_NO_IPPACK"), 1);
    EXPECT_EQ(content(),
              "BLOCK_NO_VPN_IPPACK\t \"0x0\"\n"
              "Note\t \"about BLOCK_NO_IPPACK\"\n"
              "BLOCK_NO_IPPACK_OLD\t \"0x1\"\n"
              "Last\t \"no line break\"");
    EXPECT_EQ(getString("BLOCK_NO_IPPACK"), "<missing>");
    EXPECT_EQ(Registry_RegDelValue(dir(), "Absent"), 1);
}

TEST_F(Registry, SettingAfterALastLineWithoutLineBreakKeepsBothReadable) {
    write_file(file(), "A\t \"1\"\nTail\t \"cut off\"");
    ASSERT_EQ(Registry_RegSetValueString(dir(), "New", "v", 1), 1);
    EXPECT_EQ(content(), "A\t \"1\"\nTail\t \"cut off\"\nNew\t \"v\"\n");
    EXPECT_EQ(getString("Tail"), "cut off");
    EXPECT_EQ(getString("New"), "v");
}

// The getters read a line longer than 1023 bytes as several pieces; a setting
// at the start of a later piece is found, so the setter and delete remove it
// too, leaving the line's start and every other line as they were.
TEST_F(Registry, SettingInsideALongLineIsRemovedAsTheGettersFindIt) {
    const std::string prefix(1023, 'x');
    const std::string other = "Other\t \"1\"\n";
    struct Case {
        const char* what;
        int (*change)(const char* dir);
        std::string expected;
    } const cases[] = {
        {"delete", [](const char* d) { return Registry_RegDelValue(d, "Key"); },
         prefix + "\n" + other},
        {"set", [](const char* d) { return Registry_RegSetValueString(d, "Key", "new", 3); },
         prefix + "\n" + other + "Key\t \"new\"\n"},
    };
    for (const Case& c : cases) {
        write_file(file(), prefix + "Key\t \"inside\"\n" + other);
        ASSERT_EQ(getString("Key"), "inside") << c.what;
        EXPECT_EQ(c.change(dir()), 1) << c.what;
        EXPECT_EQ(content(), c.expected) << c.what;
        EXPECT_EQ(getString("Other"), "1") << c.what;
    }
    EXPECT_EQ(getString("Key"), "new");
}

TEST_F(Registry, NewFilesAre0644AndExistingModesStay) {
    for (mode_t mask : {mode_t(022), mode_t(077)}) {
        zorv_test::TempDir tmp;
        zorv_test::ScopedUmask scoped(mask);
        ASSERT_EQ(Registry_RegSetValueLongIntHex(tmp.path().c_str(), "WriteLog", 1), 1);
        EXPECT_EQ(zorv_test::mode_of(tmp.file("registry")), 0644u) << mask;
    }
    zorv_test::ScopedUmask scoped(022);
    write_file(file(), "A\t \"1\"\nB\t \"2\"\n");
    ::chmod(file().c_str(), 0600);
    ASSERT_EQ(Registry_RegSetValueString(dir(), "A", "3", 1), 1);
    ASSERT_EQ(Registry_RegDelValue(dir(), "B"), 1);
    EXPECT_EQ(content(), "A\t \"3\"\n");
    EXPECT_EQ(zorv_test::mode_of(file()), 0600u);
}

}  // namespace
