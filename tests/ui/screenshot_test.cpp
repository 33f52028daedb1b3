// Renders the gallery window in both appearances to screenshots/ui-foundation.png for review and
// checks what a person would notice: sizes, the background, the logo, a swatch, the icon font and
// a tinted picture. Never a whole-image comparison.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QQuickItem>

#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/gallery_window.h"
#include "views/theme.h"
#include "views/ui_runtime.h"

using Zorv::UI::Theme;

namespace {

struct Shot {
    QImage image;
    QColor background;
    QColor text;
};

class Screenshot : public ::testing::Test {
protected:
    Shot render(bool light) {
        Theme& theme = Zorv::UI::Runtime::instance().globals().theme();
        theme.set_light(light);
        ui->set_title(light ? "Зорвлинк — светлая тема" : "Зорвлинк — тёмная тема");
        ui->show_badge("<i>01-0129-0</i> Сервис недоступен");
        ui->show_tooltip("Подсказка окна", false);
        EXPECT_TRUE(ui_test::wait_until([&] { return ui->window()->isExposed(); }));
        return {ui->window()->grabWindow(), theme.get_window_background(),
                theme.get_text_primary()};
    }

    void TearDown() override { Zorv::UI::Runtime::instance().globals().theme().set_light(false); }

    std::shared_ptr<GalleryWindow> ui = GalleryWindow::create();
};

TEST_F(Screenshot, GalleryInBothAppearances) {
    ui->show();
    const Shot light = render(true);
    const Shot dark = render(false);

    // Written first, so a failing check still leaves the picture to look at.
    QImage sheet(light.image.width() * 2 + 8, light.image.height(), QImage::Format_ARGB32);
    sheet.fill(Qt::gray);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, light.image);
    painter.drawImage(light.image.width() + 8, 0, dark.image);
    painter.end();
    const QString directory = qEnvironmentVariable("ZORV_SCREENSHOT_DIR", "screenshots");
    ASSERT_TRUE(QDir().mkpath(directory));
    ASSERT_TRUE(sheet.save(directory + "/ui-foundation.png"));

    QQuickItem* logo = ui_test::item(ui->window(), "logo");
    QQuickItem* title = ui_test::item(ui->window(), "title");
    QQuickItem* tinted = ui_test::item(ui->window(), "tinted");
    QQuickItem* tooltip = ui_test::item(ui->window(), "tooltip");
    const QColor mark("#7F4DEB");
    const QColor primary("#5F26E8");
    const QColor tooltip_background("#3D3A47");

    for (const Shot* shot : {&light, &dark}) {
        const QImage& image = shot->image;
        EXPECT_EQ(image.size(), QSize(360, 260));
        // Background in the corner and under the empty area at the bottom.
        EXPECT_EQ(image.pixelColor(359, 259), shot->background);
        EXPECT_EQ(image.pixelColor(2, 2), shot->background);
        // The logo shows the purple mark and the product name in the text colour.
        EXPECT_GT(ui_test::count_near(image, ui_test::scene_rect(logo), mark, 4), 100);
        EXPECT_GT(ui_test::count_near(image, ui_test::scene_rect(logo).adjusted(40, 0, 0, 0),
                                      shot->text, 24),
                  40);
        // The first swatch is the primary colour.
        EXPECT_EQ(image.pixelColor(16 + 14, ui_test::scene_rect(logo).bottom() + 1 + 10 + 14),
                  primary);
        // Texts from outside are drawn, in the text colour.
        EXPECT_GT(ui_test::count_near(image, ui_test::scene_rect(title), shot->text, 24), 40);
        // The tinted picture is drawn in the primary colour only.
        EXPECT_GT(ui_test::count_near(image, ui_test::scene_rect(tinted), primary, 16), 20);
        // The window's tooltip is shown.
        EXPECT_GT(ui_test::count_near(image, ui_test::scene_rect(tooltip), tooltip_background, 2),
                  200);
    }
    // The two appearances differ where the theme says they do.
    EXPECT_NE(light.image.pixelColor(2, 2), dark.image.pixelColor(2, 2));
}

TEST_F(Screenshot, IconFontDrawsTheTitleBarGlyphs) {
    ui->show();
    const Shot shot = render(false);
    // The glyph row: minimise (a bar), maximise (a square outline), close (a cross), each 16 px.
    QList<QQuickItem*> glyphs;
    for (QQuickItem* item : ui_test::drawn_items(ui->window())) {
        if (item->property("font").value<QFont>().family() == "AppIcons") {
            glyphs += item;
        }
    }
    ASSERT_EQ(glyphs.size(), 3);
    std::sort(glyphs.begin(), glyphs.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
    for (QQuickItem* glyph : glyphs) {
        const QRect box = ui_test::scene_rect(glyph);
        EXPECT_GT(ui_test::count_near(shot.image, box, shot.text, 40), 8)
            << glyph->property("text").toString().toStdString();
    }
    // The minimise bar: ink across the middle of the glyph, none in its top and bottom rows.
    const QRect bar = ui_test::scene_rect(glyphs[0]);
    const int middle = bar.center().y();
    EXPECT_GT(ui_test::count_near(shot.image, QRect(bar.left(), middle - 2, bar.width(), 5),
                                  shot.text, 40),
              6);
    EXPECT_EQ(ui_test::count_near(shot.image, QRect(bar.left(), bar.top(), bar.width(), 3),
                                  shot.text, 60),
              0);
    EXPECT_EQ(ui_test::count_near(shot.image, QRect(bar.left(), bar.bottom() - 2, bar.width(), 3),
                                  shot.text, 60),
              0);
}

}  // namespace
