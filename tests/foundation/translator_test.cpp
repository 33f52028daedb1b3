#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/po_dictionary.h"
#include "common/zorv_lng.h"
#include "gui_translation.h"
#include "test_util.h"

#if !defined(ZORV_PYTHON) || !defined(ZORV_MSGFMT)
#error "ZORV_PYTHON and ZORV_MSGFMT name the Python interpreter and gettext's msgfmt"
#endif

namespace {

using Zorv::tr;
using Zorv::trPlural;

class Translator : public ::testing::Test {
protected:
    ~Translator() override { SetLanguageID(0); }
};

// The embedded catalogue passes gettext's own checks, and every entry that
// gettext reads from it comes back through tr.
TEST_F(Translator, EmbeddedCatalogueIsValidAndEveryEntryResolves) {
    zorv_test::TempDir tmp;
    zorv_test::write_file(tmp.file("zorvlink.po"), std::string(englishCatalogueText()));
    std::string po = tmp.file("zorvlink.po"), mo = tmp.file("zorvlink.mo"),
                dump = tmp.file("entries.json");
    ASSERT_EQ(std::system((ZORV_MSGFMT " -c -o '" + mo + "' '" + po + "'").c_str()), 0);
    ASSERT_EQ(std::system((std::string(ZORV_PYTHON) + " " ZORV_TEST_SOURCE_DIR "/dump_mo.py '" +
                           mo + "' '" + dump + "'")
                              .c_str()),
              0);
    std::ifstream in(dump);
    nlohmann::json entries = nlohmann::json::parse(in);
    ASSERT_EQ(entries.size(), 137u);
    EXPECT_EQ(englishDictionary().size(), 137u);

    size_t without_context = 0;
    for (const auto& entry : entries) {
        std::string context = entry[0].is_null() ? "" : entry[0].get<std::string>();
        std::string msgid = entry[1], msgstr = entry[2][0];
        ASSERT_EQ(entry[2].size(), 1u) << msgid;  // no plural entries
        ASSERT_FALSE(entry[0].is_null() == false && context.empty());
        without_context += entry[0].is_null();
        SetLanguageID(1);
        EXPECT_EQ(tr(msgid, context), msgstr) << context << " / " << msgid;
        SetLanguageID(0);
        EXPECT_EQ(tr(msgid, context), msgid);
    }
    EXPECT_EQ(without_context, 50u);
}

TEST_F(Translator, LookupRules) {
    struct Case {
        int language;
        const char* msgid;
        const char* context;
        const char* result;
    } cases[] = {
        {0, "Закрыть", "", "Закрыть"},
        {1, "Закрыть", "", "Close"},
        {1, "Свернуть", "", "Свернуть"},  // only under "WindowApp"
        {1, "Свернуть", "WindowApp", "Minimize"},
        {1, "Закрыть", "NoSuchComponent", "Закрыть"},
        {1, "Настройки", "NoSuchComponent", "Настройки"},
        {1, "Зорвлинк", "WndMainLayout", "Зорвлинк"},  // translated as itself
        {1, "Зорвлинк", "WndTrayLayout", "Zorvlink"},
        {1, "Зорвлинк", "", "Zorvlink"},
        {1, "Русский", "WndSettingsLayout", "Русский"},
        {1, "English", "WndSettingsLayout", "English"},
        {1, "Срок действия запроса истёк", "Push", "The request has expired"},
        {1, "Срок действия запроса истёк", "", "Срок действия запроса истёк"},
        {1, "Введите пароль", "", "Enter your password"},
        {1, "Введите пароль", "SecondFactor", "Enter your password"},
        {1, "Для входа в систему введите свой пароль", "",
         "Для входа в систему введите свой пароль"},
        {1, "\nИстекает: ", "", "\nExpires: "},
        {1, "Истекает через {} сек.", "Push", "Expires in: {} sec"},
        {1, "", "", ""},
        {2, "Закрыть", "", "Закрыть"},
        {-1, "Свернуть", "WindowApp", "Свернуть"},
    };
    for (const auto& c : cases) {
        SetLanguageID(c.language);
        EXPECT_EQ(tr(c.msgid, c.context), c.result)
            << c.language << " " << c.context << " / " << c.msgid;
    }
}

TEST_F(Translator, ASwitchOfTheLanguageTakesEffectAtOnce) {
    SetLanguageID(1);
    EXPECT_EQ(tr("Выход", "WndTrayLayout"), "Exit");
    SetLanguageID(0);
    EXPECT_EQ(tr("Выход", "WndTrayLayout"), "Выход");
    SetLanguageID(1);
    EXPECT_EQ(tr("Выход", "WndTrayLayout"), "Exit");
}

TEST_F(Translator, CountedTextsWithoutPluralEntries) {
    const uint64_t counts[] = {0, 1, 2, 5, uint64_t(1) << 31, UINT64_MAX};
    for (int language : {0, 1}) {
        SetLanguageID(language);
        for (uint64_t n : counts) {
            std::string expected = n == 1 ? "один файл" : "файлов";
            EXPECT_EQ(trPlural(n, "один файл", "файлов", ""), expected) << n;
            EXPECT_EQ(trPlural(n, "один файл", "файлов", "WndSettingsLayout"), expected) << n;
        }
        // A singular entry is not a plural entry.
        EXPECT_EQ(trPlural(5, "Закрыть", "Закрыть всё", ""), "Закрыть всё");
    }
}

TEST_F(Translator, TheDictionaryIsBuiltOnceForAllThreads) {
    std::vector<const tinygettext::Dictionary*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &englishDictionary(); });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto* dictionary : seen)
        EXPECT_EQ(dictionary, &englishDictionary());
}

// --- The PO reader ----------------------------------------------------------

bool parse(const std::string& text, tinygettext::Dictionary& dict, std::string* error = nullptr) {
    std::istringstream in(text);
    return tinygettext::POParser::parse("test.po", in, dict, error);
}

constexpr char kRussianPlurals[] = R"po(# A catalogue with three plural forms.
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && "
"n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"

#: source.cpp:10
#, c-format
msgid "%d file"
msgid_plural "%d files"
msgstr[0] "%d файл"
msgstr[1] "%d файла"
msgstr[2] "%d файлов"

msgctxt "Window"
msgid "%d item"
msgid_plural "%d items"
msgstr[0] "%d элемент"
msgstr[1] "%d элемента"
msgstr[2] "%d элементов"

msgid "two forms only"
msgid_plural "two forms only (plural)"
msgstr[0] "first"
msgstr[1] "second"
)po";

TEST(PoReader, PluralForms) {
    tinygettext::Dictionary dict;
    std::string error;
    ASSERT_TRUE(parse(kRussianPlurals, dict, &error)) << error;
    EXPECT_EQ(dict.get_plural_forms().get_nplural(), 3u);
    struct Case {
        uint64_t n;
        const char* file;
        const char* item;
        const char* twoForms;
    } cases[] = {
        {0, "%d файлов", "%d элементов", "first"},  // form 2, which the entry lacks
        {1, "%d файл", "%d элемент", "first"},
        {2, "%d файла", "%d элемента", "second"},
        {5, "%d файлов", "%d элементов", "first"},
        {11, "%d файлов", "%d элементов", "first"},
        {21, "%d файл", "%d элемент", "first"},
        {2147483647, "%d файлов", "%d элементов", "first"},
        {2147483648, "%d файлов", "%d элементов", "first"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dict.translate_plural("%d file", "%d files", c.n), c.file) << c.n;
        EXPECT_EQ(dict.translate_ctxt_plural("Window", "%d item", "%d items", c.n), c.item) << c.n;
        EXPECT_EQ(dict.translate_plural("two forms only", "x", c.n), c.twoForms) << c.n;
    }
    // The context keeps entries apart both ways.
    EXPECT_EQ(dict.translate_plural("%d item", "%d items", 5), "%d items");
    EXPECT_EQ(dict.translate_ctxt_plural("Window", "%d file", "%d files", 1), "%d file");
    EXPECT_EQ(dict.translate("%d file"), "%d файл");
}

TEST(PoReader, PluralRules) {
    struct Case {
        const char* header;
        std::vector<unsigned> forms;  // for n = 0, 1, 2, 5, 11, 21, 2^31
    } cases[] = {
        {"nplurals=2; plural=(n != 1);", {1, 0, 1, 1, 1, 1, 1}},
        {"nplurals=2; plural=n>1;", {0, 0, 1, 1, 1, 1, 1}},
        {"nplurals=1; plural=0;", {0, 0, 0, 0, 0, 0, 0}},
        {" nplurals = 3 ; plural = n==1 ? 0 : n==2 ? 1 : 2 ;", {2, 0, 1, 2, 2, 2, 2}},
        {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
         "(n%100<10 || n%100>=20) ? 1 : 2);",
         {2, 0, 1, 2, 2, 0, 2}},
        {"nplurals=2; plural=!(n - 1);", {0, 1, 0, 0, 0, 0, 0}},
        {"nplurals=2; plural=n/0 + n%0;", {0, 0, 0, 0, 0, 0, 0}},
    };
    const uint64_t counts[] = {0, 1, 2, 5, 11, 21, uint64_t(1) << 31};
    for (const auto& c : cases) {
        tinygettext::PluralForms forms;
        ASSERT_TRUE(tinygettext::PluralForms::from_string(c.header, forms)) << c.header;
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(forms.get_plural(counts[i]), c.forms[i]) << c.header;
    }
    for (const char* bad :
         {"", "nplurals=2;", "plural=n!=1;", "nplurals=0; plural=0;", "nplurals=x; plural=0;",
          "nplurals=2; plural=(n != 1;", "nplurals=2; plural=n != ;", "nplurals=2; plural=m;",
          "nplurals=2; plural=n 1;"}) {
        tinygettext::PluralForms forms;
        EXPECT_FALSE(tinygettext::PluralForms::from_string(bad, forms)) << bad;
    }
    std::string deep =
        "nplurals=2; plural=" + std::string(500, '(') + "n" + std::string(500, ')') + ";";
    tinygettext::PluralForms forms;
    EXPECT_FALSE(tinygettext::PluralForms::from_string(deep, forms));
    std::string long_chain = "nplurals=2; plural=n";
    for (int i = 0; i < 1000; ++i)
        long_chain += "+n";
    EXPECT_FALSE(tinygettext::PluralForms::from_string(long_chain + ";", forms));
}

TEST(PoReader, EntriesStringsAndComments) {
    const char* text = R"po(# translator comment
msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

#. extracted comment
#: a.cpp:1 b.cpp:2
msgid "multi"
"line"
msgstr "joined "
"text"

msgid "escapes \"q\" \\ \t"
msgstr "tab\there\nnew line \"q\" \\ \101\x42 \a\?"

msgctxt "Ctx"
msgid "same"
msgstr "in context"

msgid "same"
msgstr "no context"

#, fuzzy
msgid "fuzzy one"
msgstr "not used"

#, c-format, fuzzy
msgid "fuzzy two"
msgstr "not used"

msgid "untranslated"
msgstr ""

msgid "plural untranslated"
msgid_plural "plurals"
msgstr[0] "one"
msgstr[1] ""

#~ msgid "obsolete"
#~ msgstr "not used"

#| msgid "previous"
msgid "after previous"
msgstr "ok"
)po";
    tinygettext::Dictionary dict;
    std::string error;
    ASSERT_TRUE(parse(text, dict, &error)) << error;
    EXPECT_EQ(dict.size(), 5u);
    EXPECT_EQ(dict.translate("multiline"), "joined text");
    EXPECT_EQ(dict.translate("escapes \"q\" \\ \t"), "tab\there\nnew line \"q\" \\ AB \a?");
    EXPECT_EQ(dict.translate("same"), "no context");
    EXPECT_EQ(dict.translate_ctxt("Ctx", "same"), "in context");
    EXPECT_EQ(dict.translate_ctxt("Other", "same"), "same");
    EXPECT_EQ(dict.translate_ctxt("Ctx", "multiline"), "multiline");
    EXPECT_EQ(dict.translate("fuzzy one"), "fuzzy one");
    EXPECT_EQ(dict.translate("fuzzy two"), "fuzzy two");
    EXPECT_EQ(dict.translate("untranslated"), "untranslated");
    EXPECT_EQ(dict.translate_plural("plural untranslated", "plurals", 1), "plural untranslated");
    EXPECT_EQ(dict.translate("obsolete"), "obsolete");
    EXPECT_EQ(dict.translate("after previous"), "ok");
    // Without a Plural-Forms header the rule stays n != 1.
    EXPECT_EQ(dict.get_plural_forms().get_nplural(), 2u);
}

TEST(PoReader, CrLfLinesAndAMissingFinalLineBreak) {
    tinygettext::Dictionary dict;
    ASSERT_TRUE(parse("msgid \"a\"\r\nmsgstr \"b\"\r\n\r\nmsgid \"c\"\r\nmsgstr \"d\"", dict));
    EXPECT_EQ(dict.translate("a"), "b");
    EXPECT_EQ(dict.translate("c"), "d");
}

TEST(PoReader, SyntaxErrorsAddNothing) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"msgid \"a\"\nmsgstr \"b\nmsgid \"c\"\nmsgstr \"d\"\n", "test.po:2: unterminated string"},
        {"msgid \"a\"\nmsgstr \"b\" x\n", "test.po:2: text after the closing quote"},
        {"msgid \"a\"\nmsgstr b\n", "test.po:2: a quoted string was expected"},
        {"msgid \"a\"\nmsgstr \"\\q\"\n", "test.po:2: invalid escape \\q"},
        {"msgid \"a\"\nmsgstr \"\\x\"\n", "test.po:2: invalid escape \\x"},
        {"msgid \"a\"\n\n", "test.po:2: an entry without msgid or msgstr"},
        {"msgstr \"b\"\n", "test.po:1: unexpected msgstr"},
        {"msgid \"a\"\nmsgid \"b\"\n", "test.po:2: unexpected msgid"},
        {"msgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"\n", "test.po:3: unexpected msgstr"},
        {"msgid \"a\"\nmsgid_plural \"b\"\nmsgstr \"c\"\n", "test.po:3: unexpected msgstr"},
        {"msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[1] \"c\"\n", "test.po:3: unexpected msgstr[1]"},
        {"msgid \"a\"\nmsgstr[0] \"c\"\n", "test.po:2: unexpected msgstr[0]"},
        {"msgctxt \"x\"\nmsgctxt \"y\"\n", "test.po:2: unexpected msgctxt"},
        {"# comment\n\"orphan\"\n", "test.po:2: a continued string without a keyword"},
        {"msgid \"a\"\nmsgtxt \"b\"\n", "test.po:2: unknown keyword msgtxt"},
        {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=KOI8-R\\n\"\n",
         "test.po:2: unsupported charset koi8-r"},
        {"msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=n !;\\n\"\n",
         "test.po:2: invalid Plural-Forms"},
    };
    for (const auto& c : cases) {
        tinygettext::Dictionary dict;
        dict.add_translation("kept", "already there");
        std::string error;
        EXPECT_FALSE(parse(std::string("msgid \"x\"\nmsgstr \"y\"\n\n") + c.text, dict, &error))
            << c.text;
        // The three lines in front shift every line number by three.
        std::string expected = c.error;
        size_t colon = expected.find(':');
        size_t next = expected.find(':', colon + 1);
        int line = std::stoi(expected.substr(colon + 1, next - colon - 1)) + 3;
        expected = expected.substr(0, colon + 1) + std::to_string(line) + expected.substr(next);
        EXPECT_EQ(error, expected) << c.text;
        EXPECT_EQ(dict.size(), 1u) << c.text;
        EXPECT_EQ(dict.translate("x"), "x");
    }
}

}  // namespace
