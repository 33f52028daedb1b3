// The presentation settings file: strict reading, the number and colour rules,
// the positional lookups, and every refused file with the text its log line
// would show.
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "gui_settings.h"
#include "test_support.h"

using Zorv::AppSettings;
using Zorv::GUIStatus;
using Zorv::GUI::ArgbToColor;
using Zorv::GUI::Rgba;

namespace {

// Two groups of five entries; the second group has its own ranges.
const char* const kGood = R"({
  "version": 3,
  "connect_status": [
    [
      {"ru": "Отключено", "en": "Disconnected", "color": "FF808080"},
      {"ru": "Подключение", "en": "Connecting", "color": "FFFFFF00", "from": 1, "to": 9},
      {"ru": "Пять", "en": "Five", "color": "0x80112233", "color_light": "  ff445566", "from": 10, "to": 19},
      {"ru": "Шесть", "en": "Six", "from": 20},
      {"ru": "Подключено", "en": "Connected", "color": "FF00FF00", "from": 5, "to": 255, "extra": [1]}
    ],
    [
      {"ru": "a", "en": "a"},
      {"en": "b", "from": true, "to": 3.9},
      {"en": "c", "from": 300, "to": -1},
      {"en": "d", "from": 7, "to": 3},
      {"en": "e", "from": 0, "to": 0}
    ]
  ]
})";

class PresentationSettings : public ::testing::Test {
protected:
    // Writes the text to one fixed path and reads it back through the real loader. Each call
    // overwrites the last file, so a test can load many texts in turn.
    AppSettings load(const std::string& text) {
        const std::string path = dir_.file("zorv.settings.conf");
        EXPECT_TRUE(zorv_test::write_file(path, text));
        return AppSettings::load(path);
    }
    // What the start-up would log for this file ("" when it loads).
    std::string refusal(const std::string& text) {
        // Catches by std::exception because refusals come in several kinds: the JSON library's
        // errors, those of stoul and the loader's own. Their what() is the part that differs
        // between the lines.
        try {
            load(text);
            return "";
        } catch (const std::exception& e) {
            return std::string("Cannot load zorv.settings.conf: ") + e.what();
        }
    }
    zorv_test::TempDir dir_;
};

}  // namespace

TEST_F(PresentationSettings, EntriesAsRead) {
    const AppSettings s = load(kGood);
    // Must stop the test on a mismatch, as both groups are indexed below.
    ASSERT_EQ(s.groups.size(), 2u);
    const auto& g0 = s.groups[0];
    EXPECT_EQ(g0[0].ru, "Отключено");
    // This entry has neither "from" nor "to", so it has no range and matches no level.
    EXPECT_FALSE(g0[0].valid);
    EXPECT_EQ(g0[0].color_value, 0xFF808080u);
    EXPECT_EQ(g0[0].color_light_value, 0xFF808080u);  // no color_light: the dark colour
    // The 0x prefix is accepted and is not part of the value; the leading 80 is the alpha byte.
    EXPECT_EQ(g0[2].color_value, 0x80112233u);
    // The text begins with two blanks and has lower-case digits; both are accepted.
    EXPECT_EQ(g0[2].color_light_value, 0xFF445566u);
    EXPECT_FALSE(g0[3].valid);  // "from" without "to"
    EXPECT_EQ(g0[3].color_value, 0u);
    EXPECT_TRUE(g0[4].valid);

    const auto& g1 = s.groups[1];
    EXPECT_EQ(g1[1].from, 1);    // true
    EXPECT_EQ(g1[1].to, 3);      // 3.9 cut toward zero
    // 300 is 256 + 44, so the low byte is 44. The entry ends up with the range 44 to 255 and not
    // with an error.
    EXPECT_EQ(g1[2].from, 44);   // 300 keeps its low eight bits
    EXPECT_EQ(g1[2].to, 255);    // -1 likewise
}

TEST_F(PresentationSettings, ColoursFollowTheBase16Rules) {
    // A light colour counts only beside a dark one. In 123456789A the upper 8 of 40 bits fall
    // away, which leaves 3456789A, and +ab is read as AB because a sign is allowed.
    const struct {
        const char* color;
        const char* light;
        uint32_t dark, lightValue;
    } cases[] = {
        {"FF00FF00", "", 0xFF00FF00u, 0xFF00FF00u},       // opaque green
        {"00FF00", "", 0x0000FF00u, 0x0000FF00u},         // six digits: transparent
        {"", "FFFFFFFF", 0, 0},                           // no colour: transparent in both
        {"0X1f2E3d4C", "+ab", 0x1F2E3D4Cu, 0xABu},
        {"123456789A", "", 0x3456789Au, 0x3456789Au},     // low 32 bits
        {"ffzz", "", 0xFFu, 0xFFu},                       // stops at the first non-digit
    };
    for (const auto& c : cases) {
        const std::string entry = std::string(R"({"color": ")") + c.color + R"(", "color_light": ")" + c.light + "\"}";
        // Three entries are the fewest a group may have and two groups the fewest a file may have,
        // so the text is refused for nothing but its colours.
        const std::string group = "[" + entry + "," + entry + "," + entry + "]";
        const AppSettings s = load(R"({"connect_status": [)" + group + "," + group + "]}");
        EXPECT_EQ(s.groups[0][0].color_value, c.dark) << c.color;
        EXPECT_EQ(s.groups[0][0].color_light_value, c.lightValue) << c.color;
    }
    // The file's order is alpha, red, green, blue, while Rgba puts alpha last: 0x80112233 becomes
    // 11, 22, 33 and then 80.
    EXPECT_EQ(ArgbToColor(0xFF00FF00u), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(ArgbToColor(0x0000FF00u), (Rgba{0, 255, 0, 0}));
    EXPECT_EQ(ArgbToColor(0x80112233u), (Rgba{0x11, 0x22, 0x33, 0x80}));
}

TEST_F(PresentationSettings, LookupsCountFromBothEndsOfAGroup) {
    const AppSettings s = load(kGood);
    // With five entries, the statuses on the way up or down share index 1. The granted pair and
    // Connected are counted from the end: 5 - 3 = 2, 5 - 2 = 3 and 5 - 1 = 4. A number outside the
    // known statuses falls back to the first entry.
    const struct {
        GUIStatus status;
        const char* en;
    } five[] = {
        {GUIStatus::Disconnected, "Disconnected"}, {GUIStatus::Disconnecting, "Connecting"},
        {GUIStatus::Connecting, "Connecting"},     {GUIStatus::PreConnect, "Connecting"},
        {GUIStatus::GrantedConnecting, "Five"},    {GUIStatus::GrantedConnected, "Six"},
        {GUIStatus::Connected, "Connected"},       {static_cast<GUIStatus>(7), "Disconnected"},
        {static_cast<GUIStatus>(-1), "Disconnected"},
    };
    for (const auto& c : five)
        EXPECT_EQ(s.connectionStatus(c.status, false).en, c.en) << static_cast<int>(c.status);

    // Three entries: the first also serves 5, the second also 6.
    const std::string three = R"([{"en": "first"}, {"en": "second"}, {"en": "last"}])";
    // In a group of three the two counts meet: 3 - 3 = 0 and 3 - 2 = 1, so the granted statuses
    // land on entries that already serve others. The true passed below picks the second group.
    const AppSettings t = load(R"({"connect_status": [)" + three + "," + three + "]}");
    EXPECT_EQ(t.connectionStatus(GUIStatus::GrantedConnecting, true).en, "first");
    EXPECT_EQ(t.connectionStatus(GUIStatus::GrantedConnected, true).en, "second");
    EXPECT_EQ(t.connectionStatus(GUIStatus::Connecting, true).en, "second");
    EXPECT_EQ(t.connectionStatus(GUIStatus::Connected, true).en, "last");
}

TEST_F(PresentationSettings, RangesAreInclusiveAndNeedBothBounds) {
    const AppSettings s = load(kGood);
    // matches finds the entry by status and group as connectionStatus does, then tests the level
    // against its range. In the second group Connected has the range 0 to 0; cut to eight bits,
    // 256 and -256 would both become 0 and match by mistake.
    const struct {
        GUIStatus status;
        bool group;
        int32_t level;
        bool match;
    } cases[] = {
        {GUIStatus::Connecting, false, 1, true},      // equal to "from"
        {GUIStatus::Connecting, false, 9, true},      // equal to "to"
        {GUIStatus::Connecting, false, 10, false},
        {GUIStatus::Connecting, false, 0, false},
        {GUIStatus::GrantedConnected, false, 20, false},  // "from" without "to": never
        {GUIStatus::Connected, false, 7, true},       // overlaps the connecting range...
        {GUIStatus::Connecting, false, 7, true},      // ...where the dispatcher asks 2 first
        {GUIStatus::GrantedConnected, true, 5, false},    // "from" 7 > "to" 3: never
        {GUIStatus::GrantedConnected, true, 7, false},
        {GUIStatus::Connected, true, 0, true},
        {GUIStatus::Connected, true, 256, false},     // compared as integers
        {GUIStatus::Connected, true, -256, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.matches(c.status, c.group, c.level), c.match)
            << static_cast<int>(c.status) << " group " << c.group << " level " << c.level;
    // Settings that were never loaded have no groups. The lookup throws then and does not fall
    // back to a first entry as it does for an unknown status.
    EXPECT_THROW(AppSettings().connectionStatus(GUIStatus::Connected, false), std::out_of_range);
}

TEST_F(PresentationSettings, RefusedFilesAndTheirLogLines) {
    // Empty objects are accepted as entries, since every key in them is optional. Each case can
    // thus be built around a single fault.
    const std::string three = R"([{}, {}, {}])";
    // The faults run from the JSON syntax through the types of the values to the counts of groups
    // and entries. The colour beyond 64 bits has 17 digits, a 1 and sixteen F, which makes 65 bits
    // and overflows stoul. Group numbers in the messages start at 0, so group 1 is the second.
    const struct {
        const char* what;
        std::string text;
        // Only the start is compared, because the JSON library goes on with details such as the
        // position of the error.
        const char* line;  // the start of the log line's text
    } cases[] = {
        {"comment", "// settings\n{\"connect_status\": [" + three + "," + three + "]}",
         "Cannot load zorv.settings.conf: [json.exception.parse_error.101]"},
        {"trailing comma", "{\"connect_status\": [" + three + "," + three + ",]}",
         "Cannot load zorv.settings.conf: [json.exception.parse_error.101]"},
        {"text after the object", "{\"connect_status\": [" + three + "," + three + "]} x",
         "Cannot load zorv.settings.conf: [json.exception.parse_error.101]"},
        {"empty file", "", "Cannot load zorv.settings.conf: [json.exception.parse_error.101]"},
        {"top value an array", "[1]", "Cannot load zorv.settings.conf: [json.exception.type_error.304]"},
        {"no connect_status", "{\"status\": []}",
         "Cannot load zorv.settings.conf: [json.exception.out_of_range.403] key 'connect_status' not found"},
        {"connect_status an object", "{\"connect_status\": {\"a\": " + three + "}}",
         "Cannot load zorv.settings.conf: [json.exception.type_error.302]"},
        {"a group that is not an array", "{\"connect_status\": [" + three + ", 5]}",
         "Cannot load zorv.settings.conf: [json.exception.type_error.302]"},
        {"an entry that is not an object", "{\"connect_status\": [" + three + ", [1, {}, {}]]}",
         "Cannot load zorv.settings.conf: [json.exception.type_error.302]"},
        {"a text that is a number", "{\"connect_status\": [[{\"ru\": 1}, {}, {}]," + three + "]}",
         "Cannot load zorv.settings.conf: [json.exception.type_error.302]"},
        {"a level that is a string", "{\"connect_status\": [[{\"from\": \"1\"}, {}, {}]," + three + "]}",
         "Cannot load zorv.settings.conf: [json.exception.type_error.302]"},
        {"colour with #", "{\"connect_status\": [[{\"color\": \"#FF00FF00\"}, {}, {}]," + three + "]}",
         "Cannot load zorv.settings.conf: stoul"},
        {"light colour not hexadecimal", "{\"connect_status\": [[{\"color\": \"FF\", \"color_light\": \"x\"}, {}, {}]," +
                                             three + "]}",
         "Cannot load zorv.settings.conf: stoul"},
        {"colour beyond 64 bits", "{\"connect_status\": [[{\"color\": \"1FFFFFFFFFFFFFFFF\"}, {}, {}]," + three + "]}",
         "Cannot load zorv.settings.conf: stoul"},
        {"one group", "{\"connect_status\": [" + three + "]}",
         "Cannot load zorv.settings.conf: connect_status needs two groups, the file has 1"},
        {"no groups", "{\"connect_status\": []}",
         "Cannot load zorv.settings.conf: connect_status needs two groups, the file has 0"},
        {"a group of two", "{\"connect_status\": [" + three + ", [{}, {}]]}",
         "Cannot load zorv.settings.conf: group 1 of connect_status needs three entries, it has 2"},
    };
    for (const auto& c : cases) {
        const std::string line = refusal(c.text);
        // rfind with position 0 looks only at the very start, so 0 means the line begins with the
        // expected text. A file that loads gives an empty line, which fails here too.
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << c.what << ": " << line;
    }
    const std::string missing = dir_.file("absent.conf");
    try {
        AppSettings::load(missing);
        // Without this the test would pass silently if load returned and threw nothing.
        ADD_FAILURE() << "loaded a missing file";
    } catch (const std::runtime_error& e) {
        // The message names the full path, unlike the refusals above, whose prefix is added by the
        // fixture.
        EXPECT_EQ(std::string(e.what()), "Cannot open " + missing);
    }
}
