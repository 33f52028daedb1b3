// ConnectStatus in a host window: the text by status and language, the dot by appearance, the
// row's geometry, and texts from the settings shown literally.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/status_host_window.h"
#include "views/theme.h"

using Zorv::UI::ConnectionStatusData;

using ui_test::theme;

namespace {

// The two texts differ, and so do the two colours, so a check that reads the wrong field fails.
// The third field is the dark dot colour and the fourth the light one.
const ConnectionStatusData kConnected{QStringLiteral("Подключено"), QStringLiteral("Connected"),
                                      QColor("#3CC062"), QColor("#1E9E45")};

class ConnectStatus : public ::testing::Test {
protected:
    // The record and status 4 are set before any lookup, so each test starts from the connected
    // row. A failed ASSERT here keeps the test body from running with null pointers.
    void SetUp() override {
        ui->set_status_info(kConnected);
        ui->set_status(4);
        status = ui_test::item(ui->window(), "status");
        ASSERT_TRUE(status);
        dot = status->findChild<QQuickItem*>("connect_status_dot");
        label = status->findChild<QQuickItem*>("connect_status_text");
        ASSERT_TRUE(dot && label);
    }
    // The theme is not part of the fixture's window, so a changed appearance or language index
    // would carry over into the next test. This runs even after a failed ASSERT.
    void TearDown() override {
        theme().set_light(false);
        theme().set_language_index(0);
    }

    QString text() const { return status->property("status_text").toString(); }
    QColor dot_colour() const { return dot->property("color").value<QColor>(); }

    // Owns the window for one test. The raw pointers below only point into its item tree and must
    // not be used once it is gone.
    std::shared_ptr<StatusHostWindow> ui = StatusHostWindow::create();
    QQuickItem* status = nullptr;
    QQuickItem* dot = nullptr;
    QQuickItem* label = nullptr;
};

TEST_F(ConnectStatus, TextByStatusAndLanguage) {
    struct Case {
        int status, language_index;
        const char* text;
    };
    // Status 0, 2 and 4 take the text from the record: index 0 gives the first text, while 1, 2
    // and even -1 give the second. Status 1 ignores both record and index, so {1, 1} still shows
    // the Russian word while no translator is installed.
    const Case cases[] = {
        {4, 0, "Подключено"}, {4, 1, "Connected"},   {4, 2, "Connected"},  {4, -1, "Connected"},
        {0, 0, "Подключено"}, {2, 1, "Connected"},   {1, 0, "Отключение"}, {1, 1, "Отключение"},
        {1, 2, "Отключение"}, {1, -1, "Отключение"},
    };
    for (const Case& c : cases) {
        ui->set_status(c.status);
        theme().set_language_index(c.language_index);
        EXPECT_EQ(text(), QString::fromUtf8(c.text)) << c.status << " " << c.language_index;
        // status_text belongs to the outer item; this makes sure the label really displays it.
        EXPECT_EQ(label->property("text").toString(), text());
    }
}

TEST_F(ConnectStatus, DisconnectingIsTranslated) {
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    ui->set_status(1);
    // This word follows the language ID, not the theme's language index, which is not touched
    // here. The ID is set first, so that RetranslateUI evaluates the text under the new language.
    SetLanguageID(1);
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(text(), QStringLiteral("Disconnecting"));
    // Switching back with the translator still installed tests the return path. It also leaves the
    // ID at 0 for later tests, as TearDown resets only the theme.
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(text(), QStringLiteral("Отключение"));
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(ConnectStatus, DotFollowsTheAppearanceAlsoWhileDisconnecting) {
    // Status 1 replaces the record's text but not its colours, so both statuses expect the same
    // dot.
    for (int status : {4, 1}) {
        ui->set_status(status);
        theme().set_light(true);
        EXPECT_EQ(dot_colour(), kConnected.color_light);
        EXPECT_EQ(label->property("color").value<QColor>(), QColor("#686473"));
        theme().set_light(false);
        EXPECT_EQ(dot_colour(), kConnected.color);
        EXPECT_EQ(label->property("color").value<QColor>(), QColor("#ABAAAF"));
    }
}

TEST_F(ConnectStatus, RowGeometry) {
    EXPECT_EQ(dot->size(), QSizeF(8, 8));
    EXPECT_EQ(dot->property("radius").toDouble(), 4);
    EXPECT_EQ(dot->x(), 0);
    // The 8 px dot is centred vertically: (16 - 8) / 2 = 4 and (20 - 8) / 2 = 6. The label takes
    // the full height instead.
    for (const auto& [height, top] : {std::pair{16.0, 4.0}, std::pair{20.0, 6.0}}) {
        status->setHeight(height);
        EXPECT_EQ(dot->y(), top);
        EXPECT_EQ(label->height(), height);
    }
    // A transparent dot still keeps the text at x 16.
    ui->set_status_info(ConnectionStatusData{QStringLiteral("Нет цвета"), QStringLiteral("None"),
                                             Qt::transparent, Qt::transparent});
    // 16 is the dot's 8 px plus a gap of 8, and the row's implicit width counts both.
    EXPECT_EQ(label->x(), 16);
    EXPECT_EQ(status->implicitWidth(), 16 + label->implicitWidth());
}

TEST_F(ConnectStatus, LongTextStaysOneLineAtItsNaturalWidth) {
    ui->set_status_info(ConnectionStatusData{
        QStringLiteral("Подключено через резервный шлюз с ограниченным доступом к ресурсам сети"),
        {},
        Qt::green,
        Qt::green});
    EXPECT_EQ(label->property("lineCount").toInt(), 1);
    EXPECT_EQ(label->width(), label->implicitWidth());
    // Guards the test itself: a short text would stay on one line whatever the label's settings.
    EXPECT_GT(label->width(), 300);
    EXPECT_EQ(label->property("elide").toInt(), Qt::ElideNone);
    EXPECT_TRUE(label->clip());
}

TEST_F(ConnectStatus, DefaultRecordShowsNothing) {
    ui->set_status_info(ConnectionStatusData{});
    // Status 0 reads the record; status 1 would show its own word even with an empty one.
    ui->set_status(0);
    EXPECT_EQ(text(), QString());
    EXPECT_EQ(dot_colour().alpha(), 0);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
    // Only the text is exposed.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(dot));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(status));
}

TEST_F(ConnectStatus, SettingsTextsAreShownLiterally) {
    ui->set_status_info(ConnectionStatusData{QStringLiteral("<b>x</b>"), {}, Qt::green, Qt::green});
    // The text property returns the raw string under any format, so this check is the one that
    // proves the tags are not interpreted.
    EXPECT_EQ(label->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("<b>x</b>"));
}

}  // namespace
