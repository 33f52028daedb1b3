// UI preferences: applying a language and an appearance, the file
// "inteface.conf" as read and as written, and the order of the notifications.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/zorv_error_interpreter.h"
#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "gui_common.h"
#include "gui_context.h"
#include "gui_ui_config.h"
#include "test_support.h"

namespace {

// The retranslate hook is a plain function and cannot capture the fixture, so it reaches the
// running test's list through this pointer; TearDown sets it back to null.
std::vector<std::string>* events = nullptr;

void RecordRetranslation() {
    if (events != nullptr)
        events->push_back("retranslate");
}

// Points the global settings directory at a temporary folder and records the hook and both signals
// into one list, which lets a test check their order relative to each other. The state touched is
// global, so TearDown puts it back for the next test.
class UIPreferences : public ::testing::Test {
protected:
    void SetUp() override {
        std::snprintf(settingsDir, sizeof settingsDir, "%s", dir_.path().c_str());
        events = &events_;
        previousHook_ = Zorv::SetUIRetranslateHook(&RecordRetranslation);
        language_ = Zorv::uiLanguageChanged.connect_scoped(
            [this](int id) { events_.push_back("language " + std::to_string(id)); });
        theme_ = Zorv::uiThemeChanged.connect_scoped(
            [this](int value) { events_.push_back("theme " + std::to_string(value)); });
        // Something other than the defaults, so that a load visibly resets it.
        SetLanguageID(1);
        g_GuiContext.lightTheme = 1;
    }
    void TearDown() override {
        Zorv::SetUIRetranslateHook(previousHook_);
        events = nullptr;
        SetLanguageID(0);
        // The error catalogue is a singleton that SetUILanguage switches too, so its language
        // would outlive a test unless it is reset here.
        ZorvErrorInterpreter::getInstance()->setLanguage(0);
        g_GuiContext.lightTheme = 0;
        settingsDir[0] = '\0';
    }
    // The spelling is the name the load and save code uses; changing it here alone would make the
    // tests look at another file.
    std::string path() const { return dir_.file("inteface.conf"); }

    zorv_test::TempDir dir_;
    std::vector<std::string> events_;
    Zorv::UIRetranslateHook previousHook_ = nullptr;
    // Declared after events_, the connections are destroyed before it, so no handler can append to
    // a list that is already gone.
    Zorv::scoped_connection language_;
    Zorv::scoped_connection theme_;
};

}  // namespace

TEST_F(UIPreferences, LoadingTheFile) {
    // A number that is out of range resets its own field alone: langID 2 with currentSchema 1
    // gives 0 and 1. A value that cannot be converted, such as a string, null or 1e20, resets
    // both, as does text that is not one JSON object. 4294967297 is 2^32 + 1, so its low 32 bits
    // give 1.
    const struct {
        const char* what;
        const char* text;  // nullptr: no file
        int language, light;
    } cases[] = {
        {"no file", nullptr, 0, 0},
        {"English and light", R"({"langID": 1, "currentSchema": 1})", 1, 1},
        {"language 2", R"({"langID": 2, "currentSchema": 1})", 0, 1},
        {"language -1", R"({"langID": -1})", 0, 0},
        {"appearance 2", R"({"langID": 1, "currentSchema": 2})", 1, 0},
        {"language as a string", R"({"langID": "1", "currentSchema": 1})", 0, 0},
        {"language true", R"({"langID": true})", 1, 0},
        {"appearance only", R"({"currentSchema": 1})", 0, 1},
        {"fractions cut toward zero", R"({"langID": 1.9, "currentSchema": 1.2})", 1, 1},
        {"an integer beyond 32 bits keeps its low bits", R"({"langID": 4294967297, "currentSchema": 0})", 1, 0},
        {"a fraction beyond 64 bits", R"({"langID": 1, "currentSchema": 1e20})", 0, 0},
        {"other keys ignored", R"({"langID": 1, "x": [1, 2], "currentSchema": 0})", 1, 0},
        {"empty file", "", 0, 0},
        {"a comment", "// prefs\n{\"langID\": 1, \"currentSchema\": 1}", 0, 0},
        {"text after the object", R"({"langID": 1, "currentSchema": 1} 1)", 0, 0},
        {"top value an array", "[1, 1]", 0, 0},
        {"appearance null", R"({"langID": 1, "currentSchema": null})", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path().c_str());
        if (c.text != nullptr) {
            ASSERT_TRUE(zorv_test::write_file(path(), c.text));
        }
        // Starts from the opposite of the expected result, 1 for 0 and 0 for 1, so a load that
        // leaves a field untouched fails the row.
        SetLanguageID(1 - c.language);
        g_GuiContext.lightTheme = 1 - c.light;
        LoadConfigUI();
        EXPECT_EQ(GetLanguageID(), c.language);
        EXPECT_EQ(g_GuiContext.lightTheme, c.light);
        if (c.text == nullptr) {
            EXPECT_FALSE(zorv_test::exists(path()));  // nothing is created by a load
        }
    }
}

TEST_F(UIPreferences, ReaderAssignsBothFieldsOrNeither) {
    // 7 and 8 appear in no file here, so a surviving value shows that the reader wrote nothing.
    // The first file has a usable langID, yet the unusable currentSchema must keep that from being
    // assigned too.
    UIConfig config{7, 8};
    ASSERT_TRUE(zorv_test::write_file(path(), R"({"langID": 1, "currentSchema": "dark"})"));
    JSON_Read(path(), config);
    EXPECT_EQ(config.langID, 7);
    EXPECT_EQ(config.currentSchema, 8);
    JSON_Read(dir_.file("absent"), config);
    EXPECT_EQ(config.langID, 7);
    JSON_Read(dir_.path(), config);  // a folder
    EXPECT_EQ(config.langID, 7);
}

TEST_F(UIPreferences, BothFieldsComeBackFromTheirFile) {
    ASSERT_EQ(JSON_Write(path(), UIConfig{1, 1}), 0);
    UIConfig read{7, 8};
    JSON_Read(path(), read);
    EXPECT_EQ(read.langID, 1);
    EXPECT_EQ(read.currentSchema, 1);
}

TEST_F(UIPreferences, LoadAnnouncesLanguageThenAppearance) {
    ASSERT_TRUE(zorv_test::write_file(path(), R"({"langID": 1, "currentSchema": 1})"));
    LoadConfigUI();
    EXPECT_EQ(events_, (std::vector<std::string>{"retranslate", "language 1", "theme 1"}));
}

// Out-of-range values become 0 before they are announced: -3 is reported as language 0 and 5 as
// theme 0. The hook runs before the language signal, so listeners of the signal come after the
// retranslation.
TEST_F(UIPreferences, SettersApplyAndAnnounceWithoutSaving) {
    SetUILanguage(1);
    EXPECT_EQ(GetLanguageID(), 1);
    SetUILanguage(-3);
    EXPECT_EQ(GetLanguageID(), 0);
    SetUITheme(5);
    EXPECT_EQ(g_GuiContext.lightTheme, 0);
    SetUITheme(1);
    EXPECT_EQ(g_GuiContext.lightTheme, 1);
    EXPECT_EQ(events_, (std::vector<std::string>{"retranslate", "language 1", "retranslate", "language 0",
                                                 "theme 0", "theme 1"}));
    EXPECT_FALSE(zorv_test::exists(path()));
}

TEST_F(UIPreferences, TheErrorCatalogueFollowsTheLanguage) {
    ZorvErrorInterpreter* catalogue = ZorvErrorInterpreter::getInstance();
    ASSERT_TRUE(catalogue->loadFromJson(ZORV_ERROR_CATALOGUE));
    SetUILanguage(1);
    const std::string english = catalogue->getTitle("01-0129-0");
    SetUILanguage(0);
    const std::string russian = catalogue->getTitle("01-0129-0");
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(russian.empty());
    EXPECT_NE(english, russian);
}

TEST_F(UIPreferences, SavedFileIsWhatJsonDumpsWrites) {
    SetUILanguage(1);
    SetUITheme(0);
    EXPECT_EQ(SaveConfigUI(), 0);
    // The comparison is exact: keys in alphabetical order, two spaces of indent and no newline
    // after the closing brace.
    EXPECT_EQ(zorv_test::read_file(path()), "{\n  \"currentSchema\": 0,\n  \"langID\": 1\n}");
    int status = -1;
    zorv_test::command_output(std::string(ZORV_PYTHON " " ZORV_CHECK_JSON_DUMPS " '") + path() + "'", &status);
    EXPECT_EQ(status, 0);

    // Saving again replaces the file through a new one: no leftovers, and a
    // file that cannot be replaced stays as it was.
    SetUITheme(1);
    SaveConfigUI();
    EXPECT_EQ(zorv_test::read_file(path()), "{\n  \"currentSchema\": 1,\n  \"langID\": 1\n}");
    // The -A option lists dot files too, so a temporary file left beside the settings would show
    // up.
    const std::string listing = zorv_test::command_output("ls -A '" + dir_.path() + "'");
    EXPECT_EQ(listing, "inteface.conf\n");
}

// A failed save is logged with the file and the reason; the old file stays
// whole and the choice stays applied.
TEST_F(UIPreferences, AFailedSaveIsLoggedAndLeavesTheOldFile) {
    // A folder apart from dir_: the log must stay writable while dir_ is read-only, and must not
    // appear in the final listing.
    zorv_test::TempDir logDir;
    ASSERT_GE(GetLog()->CreateLogFileInDir(logDir.path().c_str(), "ClientLog.csv"), 0);
    const auto log = [&] { return zorv_test::read_file(logDir.file("ClientLog.csv")); };
    ASSERT_TRUE(zorv_test::write_file(path(), "old"));
    // The folder of a file that does not exist cannot take a new file.
    const std::string missing = dir_.file("missing/folder");
    std::snprintf(settingsDir, sizeof settingsDir, "%s", missing.c_str());
    EXPECT_EQ(SaveConfigUI(), -1);
    std::snprintf(settingsDir, sizeof settingsDir, "%s", dir_.path().c_str());
    EXPECT_EQ(zorv_test::read_file(path()), "old");
    EXPECT_NE(log().find("; JSON_Write; p"), std::string::npos) << log();
    EXPECT_NE(log().find("UI preferences not saved to " + missing + "/inteface.conf: No such file or directory "
                         "(errno 2), the old file stays as it was"),
              std::string::npos)
        << log();

    // A read-only home folder.
    {
        const zorv_test::ReadOnlyFolder readOnly(dir_.path());
        ASSERT_EQ(readOnly.error(), "");
        SetUITheme(0);
        EXPECT_EQ(SaveConfigUI(), -1);
        EXPECT_EQ(zorv_test::read_file(path()), "old");
    }
    // Root is not stopped by permission bits, so for it a read-only file system is expected
    // instead, and the reason in the log differs with the user running the test.
    const std::string expected = "UI preferences not saved to " + path() + ": " +
                                 (::geteuid() == 0 ? "Read-only file system (errno 30)" : "Permission denied (errno 13)");
    EXPECT_NE(log().find(expected), std::string::npos) << log();
    // The theme chosen just before the failed save stays in force; the language is still the 1 set
    // by SetUp.
    EXPECT_EQ(g_GuiContext.lightTheme, 0);
    EXPECT_EQ(GetLanguageID(), 1);
    EXPECT_EQ(zorv_test::command_output("ls -A '" + dir_.path() + "'"), "inteface.conf\n");
}
