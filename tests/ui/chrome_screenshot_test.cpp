// A picture of the chrome in each appearance: the standard and the macOS-style bar in their
// states, and the detailed, plain, diagnostic and disabled-button message boxes. Checked by size,
// a few pixels and that the captions fit, never as a whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "chrome_test_support.h"

using chrome_test::ChromeWindow;
using Zorv::UI::MessageBoxType;

namespace {

// Draws the title bars and message boxes in a live window, places the grabs on one sheet per
// appearance and checks sizes and sample pixels. bar_strips leads one window through the bar
// states and box_shot opens, measures and closes one box at a time. Their order is part of the
// contract: each bar state starts from the one before, and the test picks strips and boxes by
// index. Positions are logical and are multiplied by scale() to find device pixels. Both helpers
// undo their changes, so the dark pass starts as the light one did.
class ChromeScreenshot : public ChromeWindow {
protected:
    // The window's top 32 logical pixels as drawn now.
    QImage bar_strip() const {
        const QImage shot = window()->grabWindow();
        // The grab is in device pixels, so the bar's 32 logical rows become 48 at scale 1.5.
        return shot.copy(0, 0, shot.width(), int(32 * scale()));
    }

    // Every bar state, top to bottom: standard idle, minimise hovered, close pressed, close
    // hovered with a square frame, disabled; macOS-style idle, hovered, close pressed, disabled.
    QList<QImage> bar_strips() {
        QList<QImage> strips;
        // Lies below the 32-high bar, so no bar button is hovered or released there.
        const QPoint outside(200, 200);
        // These two items belong to the standard bar and are used only until the platform switch
        // below, which replaces that bar.
        QQuickItem* minimize = bar_button("minimize_button");
        QQuickItem* close = bar_button("close_button");
        strips += bar_strip();
        QTest::mouseMove(window(), centre(minimize));
        strips += bar_strip();
        QTest::mouseMove(window(), centre(close));
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre(close));
        strips += bar_strip();
        // The pointer leaves the button before the release, so the press does not end as a click
        // that asks the window to close.
        QTest::mouseMove(window(), outside);
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, outside);
        ui->set_square_frame(true);
        // The pointer already rests at `outside`; moving ten further makes a real change of
        // position before it returns to the button.
        QTest::mouseMove(window(), outside + QPoint(10, 0));
        QTest::mouseMove(window(), centre(close));
        strips += bar_strip();
        ui->set_square_frame(false);
        // The pointer is still over the close button, so this strip shows the disabled look under
        // a resting pointer.
        set_controls_enabled(false);
        strips += bar_strip();
        set_controls_enabled(true);
        QTest::mouseMove(window(), outside);

        ui_test::theme().set_mac_platform(true);
        // Lets the standard bar go and the macOS-style one appear before its button is looked up.
        settle();
        QQuickItem* mac_close = inside(find("mac_title_bar"), "mac_close_button");
        strips += bar_strip();
        QTest::mouseMove(window(), centre(mac_close) + QPoint(10, 0));
        strips += bar_strip();
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre(mac_close));
        strips += bar_strip();
        QTest::mouseMove(window(), outside);
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, outside);
        set_controls_enabled(false);
        strips += bar_strip();
        set_controls_enabled(true);
        // Back to the standard bar, which the next appearance needs when it looks up its buttons
        // in `title_bar`.
        ui_test::theme().set_mac_platform(false);
        settle();
        return strips;
    }

    struct Box {
        QImage image;
        bool captions_fit;
        QRect action;  // the action button, logical pixels
    };

    // Takes the opening call as a parameter, since the boxes differ in nothing else. All measuring
    // happens before the box is closed, while its items can still be read.
    Box box_shot(const std::function<void()>& show) {
        show();
        settle();
        // Parks the pointer in the bar, away from the box, so that the action button is drawn
        // without hover.
        QTest::mouseMove(window(), QPoint(200, 10));
        const auto fits = [&](const char* name) {
            QQuickItem* text = inside(find("message_box"), name);
            // The implicit width is what the text would like to have; half a pixel is allowed for
            // rounding.
            return text->property("implicitWidth").toReal() <= text->width() + 0.5;
        };
        QQuickItem* copy = inside(find("message_box"), "message_copy_button");
        QQuickItem* panel = inside(find("message_box"), "message_panel");
        // A hidden copy button passes at once. A visible one must end at least 16 before the
        // panel's right edge, so at 384 or less in a panel 400 wide.
        const bool copy_fits =
            !copy->isVisible() ||
            copy->mapToItem(panel, QPointF(copy->width(), 0)).x() <= panel->width() - 16;
        const QQuickItem* title = inside(find("message_box"), "message_title");
        // A title that wraps onto more lines than it has room for gets a content height above its
        // own height and fails here.
        const bool title_fits =
            title->property("contentHeight").toReal() <= title->height() + 1.0;
        // The action rectangle is stored by value, so it can still be used after the box and its
        // button have gone.
        Box shot{window()->grabWindow(), fits("message_action_caption") && copy_fits && title_fits,
                 ui_test::scene_rect(inside(find("message_box"), "message_action_button"))};
        ui->close_message_box();
        settle();
        return shot;
    }
};

TEST_F(ChromeScreenshot, BothAppearances) {
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        ui_test::theme().set_light(light);
        settle();
        const QList<QImage> strips = bar_strips();
        const QList<Box> boxes = {
            box_shot([&] {
                ui->show_message_box("Не удалось подключиться к серверу. Проверьте соединение.",
                                     "Закрыть", true, MessageBoxType::detailed, "01-0042-0",
                                     "Ошибка подключения");
            }),
            box_shot([&] {
                ui->show_message_box("Сертификат обновлён.", "Закрыть", true,
                                     MessageBoxType::plain, "", "Зорвлинк");
            }),
            box_shot([&] {
                ui->show_diagnostic_message("Диагностика собрана.",
                                            "/var/log/zorvlink/diagnostics-2026-12-17.zip",
                                            "Архив диагностики", "Открыть", "Диагностика");
            }),
            box_shot([&] {
                // The false disables the action button; this is box 3, the only one expected to
                // show the disabled fill below.
                ui->show_message_box("Идёт сбор диагностики…", "Открыть", false,
                                     MessageBoxType::plain, "", "Диагностика");
            }),
        };

        const int strip_height = strips.first().height();
        const int box_width = boxes.first().image.width();
        const int box_height = boxes.first().image.height();
        // At scale 1 the sheet is 880 x 1088: nine strips of 32 make 288, with two rows of two 440
        // x 400 boxes beneath.
        QImage sheet(2 * box_width, strips.size() * strip_height + 2 * box_height,
                     QImage::Format_ARGB32);
        sheet.fill(Qt::black);
        QPainter painter(&sheet);
        for (int i = 0; i < strips.size(); ++i) {
            painter.drawImage(0, i * strip_height, strips[i]);
        }
        const int boxes_top = strips.size() * strip_height;
        for (int i = 0; i < boxes.size(); ++i) {
            // Fills two columns row by row: box 3 goes to column 1 of row 1.
            painter.drawImage((i % 2) * box_width, boxes_top + (i / 2) * box_height,
                              boxes[i].image);
        }
        // Painting has to be finished before the image is saved.
        painter.end();
        const QString directory = qEnvironmentVariable("ZORV_SCREENSHOT_DIR", "screenshots");
        ASSERT_TRUE(QDir().mkpath(directory));
        // Runs at another scale get a suffix such as "@2x", so they do not overwrite the pictures
        // made at scale 1.
        const QString suffix = scale() == 1 ? QString() : QStringLiteral("@%1x").arg(scale());
        ASSERT_TRUE(sheet.save(directory + (light ? "/w1-light" : "/w1-dark") + suffix + ".png"));

        // Sizes: nine 440 x 32 strips and four 440 x 400 windows.
        EXPECT_EQ(strips.size(), 9);
        for (const QImage& strip : strips) {
            EXPECT_EQ(strip.size(), (QSizeF(440, 32) * scale()).toSize());
        }
        for (const Box& box : boxes) {
            EXPECT_EQ(box.image.size(), (QSizeF(440, 400) * scale()).toSize());
            EXPECT_TRUE(box.captions_fit);
        }

        // A few pixels: the hovered minimise and pressed close fills, the square close corner,
        // the macOS close disc, the action buttons' fills.
        const auto at = [&](const QImage& image, QPointF logical) {
            return image.pixelColor((logical * scale()).toPoint());
        };
        // The sample lies low in the bar, at 26 of 32, to meet the button's fill and not the icon
        // at its middle.
        EXPECT_TRUE(ui_test::near(at(strips[1], {310, 26}),
                                  light ? QColor("#E6DBFF") : QColor("#39344B"), 1));
        EXPECT_TRUE(ui_test::near(at(strips[2], {400, 26}),
                                  light ? QColor("#E1D1FF") : QColor("#27252D"), 1));
        // With a square frame the close button's fill reaches the window's very corner. The next
        // check is the counterpart: in strip 2, with the frame not square, the same pixel shows
        // the window background.
        EXPECT_TRUE(ui_test::near(strips[3].pixelColor(strips[3].width() - 1, 0),
                                  light ? QColor("#E6DBFF") : QColor("#39344B"), 1));
        EXPECT_TRUE(ui_test::near(strips[2].pixelColor(strips[2].width() - 1, 0),
                                  ui_test::theme().get_window_background(), 1));
        // The first five strips are the standard bar, so 5 is the idle macOS-style bar and 8 the
        // disabled one, whose disc turns grey.
        EXPECT_TRUE(ui_test::near(at(strips[5], {26, 22}), QColor("#FF5F57"), 2));
        EXPECT_TRUE(ui_test::near(at(strips[8], {26, 22}), QColor("#BFBFBF"), 1));
        // The action buttons' fill at their left end, left of the caption.
        for (int i = 0; i < boxes.size(); ++i) {
            const QRect action = boxes[i].action;
            const QColor fill = i == 3 ? ui_test::theme().get_primary_disabled()
                                       : ui_test::theme().get_primary();
            EXPECT_TRUE(ui_test::near(at(boxes[i].image, QPointF(action.left() + 8,
                                                                 action.center().y())),
                                      fill, 2))
                << i;
        }
    }
}

}  // namespace
