// A language switch translates the texts already shown once the UI is asked to translate again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>

#include "common/zorv_lng.h"
#include "ui_language.h"
#include "ui_test_support.h"
#include "views/gallery_window.h"
#include "views/ui_runtime.h"

namespace {

class Translation : public ::testing::Test {
protected:
    ui_test::ScopedUiTranslator translator;
};

TEST_F(Translation, LanguageSwitchTranslatesShownTexts) {
    auto ui = GalleryWindow::create();
    QQuickItem* caption = ui_test::item(ui->window(), "caption");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->property("text").toString(), "Закрыть");

    SetLanguageID(1);
    EXPECT_EQ(caption->property("text").toString(), "Закрыть");  // not before the UI is asked
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(caption->property("text").toString(), "Close");

    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(caption->property("text").toString(), "Закрыть");
}

TEST_F(Translation, WindowCreatedAfterTheSwitchStartsTranslated) {
    SetLanguageID(1);
    auto ui = GalleryWindow::create();
    EXPECT_EQ(ui_test::item(ui->window(), "caption")->property("text").toString(), "Close");
}

}  // namespace
