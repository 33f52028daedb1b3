#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include "common/zorv_lng.h"
#include "tiny_translator.h"

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

class QtTranslator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "translator_qt_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
        InitUITranslator();
    }
    static void TearDownTestSuite() {
        delete app_;  // also deletes the translator it owns
        app_ = nullptr;
    }
    ~QtTranslator() override { SetLanguageID(0); }

    static QCoreApplication* app_;
};

QCoreApplication* QtTranslator::app_ = nullptr;

TEST_F(QtTranslator, TheToolkitTranslatesThroughTheDictionary) {
    struct Case {
        int language;
        const char* context;
        const char* source;
        const char* result;
    } cases[] = {
        {0, "WindowApp", "Свернуть", "Свернуть"},
        {1, "WindowApp", "Свернуть", "Minimize"},
        {1, "DialogClose", "Закрыть", "Close"},
        {1, "WndMainLayout", "Зорвлинк", "Зорвлинк"},
        {1, "WndSettingsLayout", "Русский", "Русский"},
        {1, "WndSettingsLayout", "Версия {}", "Version {}"},
        {1, "Unknown", "Свернуть", "Свернуть"},
        {1, "", "Закрыть", "Close"},
        {0, "WndTrayLayout", "Выход", "Выход"},
        {1, "WndTrayLayout", "Выход", "Exit"},
    };
    for (const auto& c : cases) {
        SetLanguageID(c.language);
        EXPECT_EQ(QCoreApplication::translate(c.context, c.source), u(c.result))
            << c.language << " " << c.context << " / " << c.source;
    }
}

TEST_F(QtTranslator, CountedTexts) {
    TinyTranslator translator;
    for (int language : {0, 1}) {
        SetLanguageID(language);
        for (uint64_t n : {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(5), uint64_t(1) << 31}) {
            EXPECT_EQ(translator.ntranslate(n, "файл", "файлы", "WndSettingsLayout"),
                      n == 1 ? u("файл") : u("файлы"))
                << n;
        }
        // The toolkit's counted form: one source text, the count in %n.
        EXPECT_EQ(QCoreApplication::translate("WindowApp", "%n файл(ов)", nullptr, 3),
                  u("3 файл(ов)"));
    }
    SetLanguageID(1);
    EXPECT_EQ(translator.translate("WindowApp", "Развернуть"), u("Maximize"));
    EXPECT_TRUE(translator.translate("WindowApp", nullptr).isNull());
    EXPECT_FALSE(translator.isEmpty());
}

}  // namespace
