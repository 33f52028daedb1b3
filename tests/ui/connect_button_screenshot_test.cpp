// A picture of the connect button in each appearance: every status, then hovered, pressed,
// focused and disabled. Checked by size, a few pixels and that the captions fit their 152 px box
// in both languages, never as a whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/app_globals.h"

using ui_test::theme;

namespace {

// Tiles are appended in a fixed order that the checks below rely on: status s lands at index s +
// 1, so -1 to 7 fill 0 to 8, followed by hovered 9, pressed 10, focused 11 and disabled 12. A new
// appearance must go at the end, or the indices below must move with it.
TEST(ConnectButtonScreenshot, EveryStateInBothAppearances) {
    ui_test::Mounted el = ui_test::mount(QStringLiteral(R"(
        ConnectButton { objectName: "cb"; x: 84; y: 84; width: 192; height: 192 })"),
                                         QSize(360, 360));
    ASSERT_TRUE(el.root);
    // Grabbed images are measured in device pixels while mapToScene gives logical ones, so each
    // sampled point is multiplied by this ratio.
    const qreal scale = el.window()->effectiveDevicePixelRatio();
    QQuickItem* button = el.root->findChild<QQuickItem*>("connect_button");
    const QPoint centre = el.at(button, {76, 76});
    const auto set = [&](int status, bool enabled) {
        el.root->setProperty("status", status);
        el.root->setProperty("enabled", enabled);
        ui_test::SteppedClock::settle();
    };
    // The inner circle's colour low in the circle, clear of icon and caption.
    const auto inner_pixel = [&](const QImage& image) {
        return image.pixelColor((button->mapToScene(QPointF(76, 140)) * scale).toPoint());
    };

    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        theme().set_light(light);
        el.window()->setColor(theme().get_window_background());  // as in the main window
        QList<QImage> tiles;
        for (int status = -1; status <= 7; ++status) {
            set(status, true);
            tiles += ui_test::grab(el);
        }
        set(0, true);
        // The loop above ended at status 7, so the status goes back to 0 first; the hover, press
        // and focus colours are those of the idle button.
        QTest::mouseMove(el.window(), centre);
        tiles += ui_test::grab(el);  // hovered
        QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, centre);
        tiles += ui_test::grab(el);  // pressed
        // The pointer leaves before the release, so the release falls outside the button, which
        // starts at 84, and neither hover nor press remains when the focused tile is taken.
        QTest::mouseMove(el.window(), QPoint(2, 2));
        QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QTest::mouseMove(el.window(), QPoint(4, 2));
        el.root->findChild<QQuickItem*>("connect_keys")->forceActiveFocus(Qt::TabFocusReason);
        tiles += ui_test::grab(el);  // focused
        set(1, false);
        // Focus is not cleared until after this grab, so the tile also shows that a disabled
        // button draws no focus ring.
        tiles += ui_test::grab(el);  // disabled
        el.root->findChild<QQuickItem*>("connect_keys")->setFocus(false);
        set(0, true);

        const int columns = 5;
        const QSize tile = tiles.first().size();
        // The row count is rounded up: 13 tiles in 5 columns give (13 + 4) / 5 = 3 rows, and the
        // two cells left over stay black.
        QImage sheet(tile.width() * columns, tile.height() * ((tiles.size() + columns - 1) / columns),
                     QImage::Format_ARGB32);
        sheet.fill(Qt::black);
        QPainter painter(&sheet);
        for (int i = 0; i < tiles.size(); ++i) {
            painter.drawImage((i % columns) * tile.width(), (i / columns) * tile.height(),
                              tiles[i]);
        }
        // The painter is still in scope at the save below, so it is ended by hand to finish its
        // work on the sheet first.
        painter.end();
        const QString directory = qEnvironmentVariable("ZORV_SCREENSHOT_DIR", "screenshots");
        ASSERT_TRUE(QDir().mkpath(directory));
        // A ratio of 1 adds nothing to the name and 2 adds "@2x", so runs at different ratios do
        // not overwrite each other's sheets.
        const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
        ASSERT_TRUE(sheet.save(directory + (light ? "/w2-light" : "/w2-dark") + suffix + ".png"));

        EXPECT_EQ(tiles.size(), 13);
        EXPECT_EQ(tile, (QSizeF(360, 360) * scale).toSize());
        // Inner circles: idle, pending, active; hover and press; the disabled one keeps its
        // status colour.
        EXPECT_TRUE(ui_test::near(inner_pixel(tiles[1]), theme().get_connect_idle(), 2));
        // Index 3 is status 2 and index 5 is status 4.
        EXPECT_TRUE(ui_test::near(inner_pixel(tiles[3]), theme().get_connect_pending(), 2));
        EXPECT_TRUE(ui_test::near(inner_pixel(tiles[5]), theme().get_connect_active(), 2));
        EXPECT_TRUE(ui_test::near(inner_pixel(tiles[9]), theme().get_connect_hover(), 2));
        EXPECT_TRUE(ui_test::near(inner_pixel(tiles[10]), theme().get_connect_pressed(), 2));
        EXPECT_TRUE(ui_test::near(inner_pixel(tiles[11]), theme().get_connect_idle(), 2));
        // The disabled tile was taken at status 1, whose colour is the active one, not idle.
        EXPECT_TRUE(ui_test::near(inner_pixel(tiles[12]), theme().get_connect_active(), 2));
        // The focus ring's top, 1 px inside the button's edge, only on the focused tile.
        const QPoint ring = (button->mapToScene(QPointF(76, 1)) * scale).toPoint();
        const QColor ring_colour = theme().get_text_primary();
        EXPECT_TRUE(ui_test::near(tiles[11].pixelColor(ring), ring_colour, 40));
        EXPECT_FALSE(ui_test::near(tiles[1].pixelColor(ring), ring_colour, 40));
        EXPECT_FALSE(ui_test::near(tiles[12].pixelColor(ring), ring_colour, 40));
    }
    theme().set_light(false);
}

// Measures the text as laid out (contentWidth and contentHeight) rather than the item's own size,
// which would not show an overflow.
TEST(ConnectButtonScreenshot, CaptionsFitTheirBoxInBothLanguages) {
    ui_test::Mounted el = ui_test::mount(QStringLiteral(R"(
        ConnectButton { objectName: "cb"; width: 192; height: 192 })"),
                                         QSize(192, 192));
    ASSERT_TRUE(el.root);
    QQuickItem* caption = el.root->findChild<QQuickItem*>("connect_caption");
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    for (int language : {0, 1}) {
        // The language is chosen first, since RetranslateUI is what makes the captions pick it up.
        SetLanguageID(language);
        Zorv::UI::RetranslateUI();
        for (int status = -1; status <= 7; ++status) {
            el.root->setProperty("status", status);
            EXPECT_LE(caption->property("contentWidth").toReal(), 152)
                << language << " " << status;
            EXPECT_LE(caption->property("contentHeight").toReal(), 20);
        }
    }
    // Language 0 is restored for the tests that run later in the same process, while the
    // translator is still installed.
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
