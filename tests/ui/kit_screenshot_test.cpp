// Renders the reusable elements in their states to screenshots/u2-light.png and u2-dark.png for
// review: the ticker running, the bubble below and above, each row and field state, and the close
// button's bitmap face (scale 1) and vector face (scale 1.5). Checks sizes, a few colours and that
// the fixed texts fit; never the whole image.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QScreen>

#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/theme.h"

using ui_test::count_near;
using ui_test::scene_rect;

namespace {

const char* const kGallery = R"(
Rectangle {
    color: Theme.window_background
    anchors.fill: parent

    Column {
        x: 12
        y: 12
        spacing: 8

        TextScrolled {
            objectName: "still"
            width: 300
            height: 24
            text: "Профиль с очень длинным названием, которое не помещается"
        }
        TextScrolled {
            objectName: "ticker"
            width: 300
            height: 24
            scroll_enabled: true
            text: "Бегущая строка: профиль с очень длинным названием"
        }
        SelectItem {
            objectName: "row_idle"
            width: 300
            text: "Обычная строка"
        }
        SelectItem {
            objectName: "row_hovered"
            width: 300
            text: "Строка под указателем"
        }
        SelectItem {
            objectName: "row_selected"
            width: 300
            selected: true
            text: "Выбранная строка"
        }
        SelectItem {
            objectName: "row_invalid"
            width: 300
            selected: true
            valid: false
            text: "Недействительный сертификат"
        }
        SelectItem {
            objectName: "row_button"
            width: 300
            button_visible: true
            button_glyph: "\ue811"
            text: "ivanov@office"
        }
        LineEdit {
            objectName: "field_idle"
            width: 300
            text: "vpn.example"
        }
        LineEdit {
            objectName: "field_focused"
            width: 300
        }
        LineEdit {
            objectName: "field_invalid"
            width: 300
            valid: false
            text: "неверный адрес"
        }
    }

    TooltipContent {
        objectName: "bubble_below"
        x: 330
        y: 12
        text: "Подсказка под элементом"
    }
    TooltipContent {
        objectName: "bubble_above"
        x: 330
        y: 60
        above: true
        max_text_width: 180
        text: "Подсказка над элементом: длинный текст переносится на строки"
    }
    DialogClose {
        objectName: "close_idle"
        x: 340
        y: 170
    }
    DialogClose {
        objectName: "close_hovered"
        x: 380
        y: 170
    }
}
)";

struct Shot {
    QImage image;
    QColor background;
};

class KitScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        gallery = ui_test::mount(QString::fromUtf8(kGallery), QSize(560, 470));
        ASSERT_TRUE(gallery.root);
        // The vector face of the close button, on the screen with scale 1.5.
        vector_close = ui_test::mount(QStringLiteral(R"(
            Rectangle {
                color: Theme.window_background
                anchors.fill: parent
                DialogClose { objectName: "close_vector"; x: 10; y: 10 }
            })"),
                                      QSize(40, 40));
        ASSERT_TRUE(vector_close.root);
        vector_close.window()->setScreen(QGuiApplication::screens().at(1));
        vector_close.window()->resize(40, 40);
        gallery.window()->requestActivate();
        ASSERT_TRUE(ui_test::wait_until([&] { return gallery.window()->isActive(); }));
        ASSERT_FALSE(vector_close.find("close_vector")->property("exact_scale").toBool());
    }
    void TearDown() override { theme().set_light(false); }

    static Zorv::UI::Theme& theme() { return Zorv::UI::Runtime::instance().globals().theme(); }

    // One picture of the gallery with the pointer over the hovered row and the hovered close
    // button in turn, the field focused and typed into, the ticker moved.
    Shot render(bool light) {
        theme().set_light(light);
        ui_test::SteppedClock::settle();
        QQuickItem* field = gallery.find("field_focused");
        field->findChild<QQuickItem*>("line_edit_input")->forceActiveFocus();
        ui_test::type(gallery.window(), QStringLiteral("gateway-with-a-long-name.example.org"));
        clock.step(16, 100);  // the ticker moves 48 px

        ui_test::hover(gallery, gallery.find("row_hovered"), QPointF(150, 20));
        QImage row_hover = ui_test::grab(gallery);
        ui_test::hover(gallery, gallery.find("close_hovered"), QPointF(10, 10));
        QImage close_hover = ui_test::grab(gallery);
        // The right part (bubbles and close buttons) from the second picture.
        QPainter painter(&row_hover);
        const QRect right(330, 160, 230, 40);
        painter.drawImage(right, close_hover, right);
        painter.end();
        field->findChild<QQuickItem*>("line_edit_input")->setProperty("text", QString());
        return {row_hover, theme().get_window_background()};
    }

    ui_test::SteppedClock clock;
    ui_test::Mounted gallery;
    ui_test::Mounted vector_close;
};

TEST_F(KitScreenshot, ElementsInTheirStatesInBothAppearances) {
    QQuickItem* ticker = gallery.find("ticker");
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        const Shot shot = render(light);
        const QImage vector = ui_test::grab(vector_close);

        // Written first, so a failing check still leaves the picture to look at.
        QImage sheet(shot.image.width(), shot.image.height(), QImage::Format_ARGB32);
        sheet.fill(shot.background);
        QPainter painter(&sheet);
        painter.drawImage(0, 0, shot.image);
        painter.drawImage(QPointF(420, 160), vector);
        painter.end();
        const QString directory = qEnvironmentVariable("ZORV_SCREENSHOT_DIR", "screenshots");
        ASSERT_TRUE(QDir().mkpath(directory));
        ASSERT_TRUE(sheet.save(directory + (light ? "/u2-light.png" : "/u2-dark.png")));

        EXPECT_EQ(shot.image.size(), QSize(560, 470));
        EXPECT_EQ(vector.size(), QSize(60, 60));  // 40 x 40 at scale 1.5

        // Rows: the selection colour, the hover colour, red text on the invalid row.
        const QColor selection = theme().get_selection();
        const QColor hover = theme().get_item_hover();
        EXPECT_EQ(shot.image.pixelColor(scene_rect(gallery.find("row_selected")).topLeft() +
                                        QPoint(6, 20)),
                  selection);
        EXPECT_EQ(shot.image.pixelColor(scene_rect(gallery.find("row_hovered")).topLeft() +
                                        QPoint(6, 20)),
                  hover);
        EXPECT_GT(
            count_near(shot.image, scene_rect(gallery.find("row_invalid")), QColor("#F03333"), 40),
            20);
        // The focused field's border, the invalid field's border.
        const QRect focused = scene_rect(gallery.find("field_focused"));
        EXPECT_EQ(shot.image.pixelColor(focused.left() + 20, focused.top()), QColor("#8B48FF"));
        const QRect invalid = scene_rect(gallery.find("field_invalid"));
        EXPECT_EQ(shot.image.pixelColor(invalid.left() + 20, invalid.top()),
                  theme().get_error_text());
        // Both bubbles in their colour, the same in both appearances.
        for (const char* bubble : {"bubble_below", "bubble_above"}) {
            EXPECT_GT(
                count_near(shot.image, scene_rect(gallery.find(bubble)), QColor("#3D3A47"), 2), 400)
                << bubble;
        }
        // The ticker has moved; the close buttons draw their x idle and hovered.
        EXPECT_LT(ticker->findChild<QQuickItem*>("text_scrolled_label")->x(), -40);
        EXPECT_GT(count_near(shot.image, scene_rect(gallery.find("close_idle")),
                             theme().get_chevron(), 40),
                  10);
        EXPECT_GT(count_near(shot.image, scene_rect(gallery.find("close_hovered")),
                             theme().get_text_primary(), 40),
                  10);
        EXPECT_GT(count_near(vector, QRect(15, 15, 30, 30), theme().get_chevron(), 40), 10);
    }
}

TEST_F(KitScreenshot, FixedTextsFitTheirBoxes) {
    // The remove glyph inside its 40 px button; the bubble texts inside their boxes.
    QQuickItem* button = gallery.find("row_button")
                             ->findChild<QQuickItem*>("select_item_button")
                             ->property("item")
                             .value<QQuickItem*>();
    ASSERT_TRUE(button);
    for (QQuickItem* child : button->childItems()) {
        if (child->property("font").value<QFont>().family() == "AppIcons") {
            EXPECT_LE(child->implicitWidth(), 40);
            EXPECT_LE(child->implicitHeight(), 40);
        }
    }
    for (const char* name : {"bubble_below", "bubble_above"}) {
        QQuickItem* text = gallery.find(name)->findChild<QQuickItem*>("tooltip_text");
        EXPECT_LE(text->property("contentWidth").toDouble(), text->width()) << name;
        EXPECT_LE(text->property("contentHeight").toDouble(), text->height()) << name;
    }
}

}  // namespace
