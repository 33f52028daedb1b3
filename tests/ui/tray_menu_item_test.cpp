// TrayMenuItem: the highlight under the pointer in both appearances, clicks, a long or empty
// label, and the two rows of the tray menu in a host window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QSignalSpy>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/status_host_window.h"
#include "views/theme.h"

using ui_test::theme;

namespace {

class TrayMenuItem : public ::testing::Test {
protected:
    // The row is mounted at (8, 8), while the pointer positions in the tests are relative to the
    // row itself.
    void SetUp() override {
        el = ui_test::mount(QStringLiteral(
            "TrayMenuItem { objectName: \"row\"; x: 8; y: 8; width: 244; text: \"Открыть\" }"));
        ASSERT_TRUE(el.root);
        label = el.find("tray_menu_item_label");
        ASSERT_TRUE(label);
    }
    // The theme is shared between tests; this restores the dark appearance even after a failed
    // assertion.
    void TearDown() override { theme().set_light(false); }

    QColor background() const { return el.root->property("color").value<QColor>(); }
    QColor label_colour() const { return label->property("color").value<QColor>(); }

    ui_test::Mounted el;
    // Points into the scene held by `el` and is valid only as long as that is.
    QQuickItem* label = nullptr;
};

TEST_F(TrayMenuItem, HighlightAndLabelFollowTheAppearanceUnderThePointer) {
    EXPECT_EQ(el.root->height(), 32);
    EXPECT_EQ(el.root->property("radius").toDouble(), 8);
    // The row is 32 high, so y = 40 lies 8 below it: the pointer starts outside.
    ui_test::hover(el, el.root, QPointF(2, 40));
    EXPECT_EQ(background(), QColor(Qt::transparent));
    // With a radius of 8 this point falls just outside the rounded corner, about 8.5 from its
    // centre, yet it counts as over the row.
    ui_test::hover(el, el.root, QPointF(2, 2));
    EXPECT_EQ(el.window()->cursor().shape(), Qt::PointingHandCursor);
    // The pointer stays still while the appearance changes, so the colours must follow the theme
    // without a new mouse event. The three steps cover the switch in both directions.
    for (bool light : {true, false, true}) {
        theme().set_light(light);
        EXPECT_TRUE(el.find("tray_menu_item_area")->property("containsMouse").toBool()) << light;
        EXPECT_EQ(background(), QColor(light ? "#F3EDFC" : "#393440"));
        EXPECT_EQ(label_colour(), QColor(light ? "#27252D" : "#F6F0FF"));
    }
    ui_test::hover(el, el.root, QPointF(2, 40));
    EXPECT_EQ(background(), QColor(Qt::transparent));
}

TEST_F(TrayMenuItem, EmptyLabelStillHighlightsAndClicks) {
    el.root->setProperty("text", QString());
    // The signal is named as a string because it is looked up at run time on a QQuickItem, which
    // declares no such signal in C++.
    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    ui_test::hover(el, el.root, QPointF(120, 16));
    EXPECT_EQ(background(), theme().get_item_hover());
    ui_test::click(el, el.root, QPointF(120, 16));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(TrayMenuItem, LongLabelIsCutNotElided) {
    el.root->setProperty("text", QStringLiteral("Открыть окно клиента и показать все профили "
                                                "подключения"));
    EXPECT_EQ(label->x(), 8);
    // The row's width less a margin of 8 on each side: 228.
    EXPECT_EQ(label->width(), 244 - 16);
    // Shows that the text really is too long; without this the clipping checks below would pass
    // for a label that fits.
    EXPECT_GT(label->implicitWidth(), label->width());
    EXPECT_TRUE(label->clip());
    EXPECT_EQ(label->property("elide").toInt(), Qt::ElideNone);
    EXPECT_EQ(label->property("lineCount").toInt(), 1);
    EXPECT_EQ(label->property("textFormat").toInt(), 0 /* Text.PlainText */);
}

TEST_F(TrayMenuItem, OnlyTheLabelIsAccessibleAndTheRowTakesNoFocus) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Открыть"));
    // The row offers no interface of its own, so its text is not exposed twice.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(el.root));
    ui_test::click(el, el.root, QPointF(20, 16));
    EXPECT_FALSE(el.root->hasActiveFocus());
}

TEST(TrayMenuRows, RaiseTheWindowCallbacksAndAreTranslated) {
    // Declared before the window, so it outlives it; it is removed at the end, before it goes out
    // of scope.
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Set before the window is created, so the labels start in Russian.
    SetLanguageID(0);
    auto ui = StatusHostWindow::create();
    int opened = 0;
    int exited = 0;
    ui->on_open_requested([&] { ++opened; });
    ui->on_exit_requested([&] { ++exited; });
    ui->show();
    // The clicks below are sent to the window, so it has to be on screen first.
    ASSERT_TRUE(ui_test::wait_until([&] { return ui->window()->isExposed(); }));
    QQuickItem* open_row = ui_test::item(ui->window(), "open_row");
    QQuickItem* exit_row = ui_test::item(ui->window(), "exit_row");
    ASSERT_TRUE(open_row && exit_row);
    EXPECT_EQ(open_row->width(), 244);
    EXPECT_EQ(open_row->property("text").toString(), QStringLiteral("Открыть"));
    EXPECT_EQ(exit_row->property("text").toString(), QStringLiteral("Выход"));

    // mouseClick takes window coordinates, so the point is converted from the row's own.
    auto click = [&](QQuickItem* row) {
        QTest::mouseClick(ui->window(), Qt::LeftButton, Qt::NoModifier,
                          row->mapToScene(QPointF(100, 16)).toPoint());
    };
    // Both counters are read after the first click, so rows wired to the wrong callback would
    // show.
    click(open_row);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(exited, 0);
    click(exit_row);
    EXPECT_EQ(exited, 1);

    // The rows already exist: RetranslateUI has to refresh their texts in place, with the same
    // items read before and after.
    SetLanguageID(1);
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(open_row->property("text").toString(), QStringLiteral("Open"));
    EXPECT_EQ(exit_row->property("text").toString(), QStringLiteral("Exit"));
    // The language is global, so it is put back for later tests.
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
