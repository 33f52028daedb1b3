// A language switch translates the texts already shown once the UI is asked to translate again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QTranslator>

#include "ui_test_support.h"
#include "views/gallery_window.h"
#include "views/ui_runtime.h"

namespace {

// The UI translator as the markup sees it: Russian source texts, English while switched over.
class EnglishDictionary : public QTranslator {
public:
    bool english = false;

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (english && QByteArray(context) == "DialogClose" && QByteArray(source) == "Закрыть") {
            return QStringLiteral("Close");
        }
        return QString();
    }
};

TEST(Translation, LanguageSwitchTranslatesShownTexts) {
    EnglishDictionary dictionary;
    QCoreApplication::installTranslator(&dictionary);
    auto ui = GalleryWindow::create();
    QQuickItem* caption = ui_test::item(ui->window(), "caption");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->property("text").toString(), "Закрыть");

    dictionary.english = true;
    EXPECT_EQ(caption->property("text").toString(), "Закрыть");  // not before the UI is asked
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(caption->property("text").toString(), "Close");

    dictionary.english = false;
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(caption->property("text").toString(), "Закрыть");
    QCoreApplication::removeTranslator(&dictionary);
}

}  // namespace
