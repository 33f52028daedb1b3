#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/zorv_error_interpreter.h"
#include "test_util.h"

namespace {

using Lang = ZorvErrorInterpreter::Language;

constexpr char kCatalogue[] = R"({
  "01-0100-0": {
    "ru": {"title": "Не удалось установить соединение", "description": "Соединение с КЕТА не установлено."},
    "en": {"title": "Connection failed", "description": "The connection to QETA could not be established."}
  },
  "01-0129-0": {
    "ru": {"title": "Сервис недоступен", "description": "Служба не отвечает."},
    "en": {"title": "Service unavailable", "description": "The service is not responding."},
    "comment": "members with other names are ignored"
  },
  "01-0002-0": {"en": {"title": "English only", "description": "No Russian texts."}},
  "01-0003-0": {"ru": {"title": "Только заголовок"}},
  "01-0004-0": "not an object",
  "01-0005-0": {},
  "1-0100-0": {"ru": {"title": "eight characters"}},
  "01-01a0-0": {"ru": {"title": "a letter"}},
  "01_0100_0": {"ru": {"title": "underscores"}},
  "01-0100-00": {"ru": {"title": "ten characters"}}
})";

class ErrorCatalogue : public ::testing::Test {
protected:
    ErrorCatalogue() : catalogue_(*ZorvErrorInterpreter::getInstance()) {
        catalogue_.clear();
        catalogue_.setLanguage(0);
    }
    ~ErrorCatalogue() override {
        catalogue_.clear();
        catalogue_.setLanguage(0);
    }

    bool load(const std::string& text) {
        zorv_test::write_file(tmp_.file("zorv_errors.json"), text);
        return catalogue_.loadFromJson(tmp_.file("zorv_errors.json"));
    }

    ZorvErrorInterpreter& catalogue_;
    zorv_test::TempDir tmp_;
};

TEST_F(ErrorCatalogue, TheGlobalPointsAtTheOneInstance) {
    EXPECT_EQ(g_errorInterpreter, ZorvErrorInterpreter::getInstance());
    EXPECT_EQ(catalogue_.getErrorCount(), 0u);
    EXPECT_EQ(catalogue_.getCurrentLanguage(), ZorvErrorInterpreter::Russian);
    EXPECT_EQ(catalogue_.getTitle("01-0100-0"), "");
}

TEST_F(ErrorCatalogue, TitlesAndDescriptionsInBothLanguages) {
    ASSERT_TRUE(load(kCatalogue));
    EXPECT_EQ(catalogue_.getErrorCount(), 6u);
    EXPECT_EQ(catalogue_.getAllErrorIds(),
              (std::vector<std::string>{"01-0002-0", "01-0003-0", "01-0004-0", "01-0005-0",
                                        "01-0100-0", "01-0129-0"}));
    struct Case {
        const char* id;
        const char *titleRu, *descriptionRu, *titleEn, *descriptionEn;
    } cases[] = {
        {"01-0100-0", "Не удалось установить соединение", "Соединение с КЕТА не установлено.",
         "Connection failed", "The connection to QETA could not be established."},
        {"01-0129-0", "Сервис недоступен", "Служба не отвечает.", "Service unavailable",
         "The service is not responding."},
        {"01-0002-0", "", "", "English only", "No Russian texts."},
        {"01-0003-0", "Только заголовок", "", "", ""},
        {"01-0004-0", "", "", "", ""},
        {"01-0005-0", "", "", "", ""},
        {"01-0999-0", "", "", "", ""},  // unknown
        {"1-0100-0", "", "", "", ""},   // ignored when loading
        {"01-01a0-0", "", "", "", ""},
        {"01_0100_0", "", "", "", ""},
        {"01-0100-00", "", "", "", ""},
    };
    for (const auto& c : cases) {
        catalogue_.setLanguage(0);
        EXPECT_EQ(catalogue_.getTitle(c.id), c.titleRu) << c.id;
        EXPECT_EQ(catalogue_.getDescription(c.id), c.descriptionRu) << c.id;
        catalogue_.setLanguage(1);
        EXPECT_EQ(catalogue_.getTitle(c.id), c.titleEn) << c.id;
        EXPECT_EQ(catalogue_.getDescription(c.id), c.descriptionEn) << c.id;
        EXPECT_EQ(catalogue_.getTitle(c.id, ZorvErrorInterpreter::Russian), c.titleRu);
        EXPECT_EQ(catalogue_.getDescription(c.id, ZorvErrorInterpreter::English), c.descriptionEn);
    }
}

TEST_F(ErrorCatalogue, LookupsOfKnownAndUnknownIds) {
    ASSERT_TRUE(load(kCatalogue));
    EXPECT_TRUE(catalogue_.hasError("01-0100-0"));
    EXPECT_FALSE(catalogue_.hasError("01-0999-0"));
    EXPECT_FALSE(catalogue_.hasError("01-0100-0 "));
    EXPECT_TRUE(catalogue_.hasTranslation("01-0002-0", ZorvErrorInterpreter::English));
    EXPECT_FALSE(catalogue_.hasTranslation("01-0002-0", ZorvErrorInterpreter::Russian));
    EXPECT_FALSE(catalogue_.hasTranslation("01-0003-0", ZorvErrorInterpreter::Russian));
    EXPECT_FALSE(catalogue_.hasTranslation("01-0999-0", ZorvErrorInterpreter::Russian));

    std::string title = "keep", description = "keep";
    EXPECT_FALSE(
        catalogue_.getErrorInfo("01-0999-0", title, description, ZorvErrorInterpreter::English));
    EXPECT_EQ(title, "keep");
    EXPECT_TRUE(
        catalogue_.getErrorInfo("01-0129-0", title, description, ZorvErrorInterpreter::English));
    EXPECT_EQ(title, "Service unavailable");
    EXPECT_EQ(description, "The service is not responding.");

    catalogue_.setLanguage(1);
    EXPECT_EQ(catalogue_.getFullError("01-0100-0"), "[01-0100-0]\nConnection failed");
    EXPECT_EQ(catalogue_.getFullError("01-0999-0"), "[01-0999-0]");
    catalogue_.setLanguage(0);
    EXPECT_EQ(catalogue_.getFullError("01-0100-0"),
              "[01-0100-0]\nНе удалось установить соединение");
}

TEST_F(ErrorCatalogue, LanguageValues) {
    struct Case {
        int id;
        Lang language;
    } cases[] = {{0, ZorvErrorInterpreter::Russian},
                 {1, ZorvErrorInterpreter::English},
                 {2, ZorvErrorInterpreter::Russian},
                 {-1, ZorvErrorInterpreter::Russian}};
    ASSERT_TRUE(load(kCatalogue));
    for (const auto& c : cases) {
        catalogue_.setLanguage(c.id);
        EXPECT_EQ(catalogue_.getCurrentLanguage(), c.language) << c.id;
        EXPECT_EQ(ZorvErrorInterpreter::intToLanguage(c.id), c.language);
    }
    // The overload for the catalogue's own value stores it unchanged; every
    // value other than English reads Russian.
    catalogue_.setLanguage(Lang(5));
    EXPECT_EQ(int(catalogue_.getCurrentLanguage()), 5);
    EXPECT_EQ(catalogue_.getTitle("01-0129-0"), "Сервис недоступен");
    EXPECT_EQ(ZorvErrorInterpreter::languageToInt(Lang(5)), 0);
    EXPECT_EQ(ZorvErrorInterpreter::languageToInt(ZorvErrorInterpreter::English), 1);
}

TEST_F(ErrorCatalogue, AFailedLoadKeepsTheCatalogueLoadedBefore) {
    ASSERT_TRUE(load(kCatalogue));
    const char* bad[] = {
        "",
        "{",
        "{\"01-0100-0\": {\"ru\": {\"title\": \"x\"}},}",  // trailing comma
        "// comment\n{}",
        "null",
        "{}",
        "[{\"01-0100-0\": {}}]",
        "42",
        "\"01-0100-0\"",
        "true",
        "{\"not-an-id\": {}}",
        "{\"01-0100-0\": {\"ru\": {\"title\": 7}}}",
        "{\"01-0200-0\": {}, \"01-0100-0\": {\"en\": {\"description\": [\"x\"]}}}",
        "{\"01-0100-0\": {\"ru\": {\"title\": \"\xff\xfe\"}}}",  // not UTF-8
    };
    for (const char* text : bad) {
        EXPECT_FALSE(load(text)) << text;
        EXPECT_EQ(catalogue_.getErrorCount(), 6u) << text;
        EXPECT_EQ(catalogue_.getTitle("01-0100-0", ZorvErrorInterpreter::English),
                  "Connection failed");
        EXPECT_FALSE(catalogue_.hasError("01-0200-0"));
    }
    EXPECT_FALSE(catalogue_.loadFromJson(tmp_.file("missing.json")));
    EXPECT_FALSE(catalogue_.loadFromJson(tmp_.path()));  // a directory
    EXPECT_EQ(catalogue_.getErrorCount(), 6u);
}

TEST_F(ErrorCatalogue, ALoadReplacesTheWholeCatalogue) {
    ASSERT_TRUE(load(kCatalogue));
    ASSERT_TRUE(load("{\"01-0624-0\": {\"ru\": {\"title\": \"Адрес не найден\"}}}"));
    EXPECT_EQ(catalogue_.getAllErrorIds(), std::vector<std::string>{"01-0624-0"});
    EXPECT_FALSE(catalogue_.hasError("01-0100-0"));
    catalogue_.clear();
    EXPECT_EQ(catalogue_.getErrorCount(), 0u);
}

}  // namespace
