// Pictures of the code input in each appearance, side by side: empty and focused, partly filled,
// full, token mode with the PIN dots, and cells too narrow for the pictures (drawn from shapes).
// Checked by size, cell positions and a few pixels, never as a whole.
#include <gtest/gtest.h>

#include "code_input_support.h"

using ui_test::theme;

namespace {

class CodeInputScreenshot : public code_input_test::CodeInputFixture {
protected:
    // The window with an input of `properties` holding `typed` (focused when asked).
    QImage tile(const QString& properties, const QString& typed, bool focused) {
        mount_input(properties, QSize(388, 72));
        el.window()->setColor(theme().get_window_background());
        if (focused) {
            focus();
            type(typed);
        } else {
            set_code(typed);
        }
        ui_test::SteppedClock::settle();
        return ui_test::grab(el);
    }
};

TEST_F(CodeInputScreenshot, SheetsInBothAppearances) {
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        theme().set_light(light);
        const QColor background(light ? "#F9F6FF" : "#27252D");
        const QColor separator(light ? "#ACA7BB" : "#686473");
        const QColor text(light ? "#27252D" : "#F6F0FF");
        const qreal s = QGuiApplication::primaryScreen()->devicePixelRatio();
        QList<QImage> tiles;

        tiles += tile(QString(), QString(), true);
        {  // The separator's bar, in the middle of the row.
            const QRect bar = ui_test::scene_rect(el.find("code_input_separator"), s);
            EXPECT_EQ(bar, QRectF(QPointF(134, 39) * s, QSizeF(8, 2) * s).toAlignedRect());
            EXPECT_GT(ui_test::count_near(tiles.last(), bar, separator, 16),
                      bar.width() * bar.height() / 2);
        }
        tiles += tile(QString(), "12", true);
        EXPECT_GT(ui_test::count_near(tiles.last(), ui_test::scene_rect(cell(1), s), text, 60), 0);
        tiles += tile(QString(), "123456", true);
        EXPECT_EQ(ui_test::scene_rect(cell(5)).topLeft(), QPoint(226, 20));
        tiles += tile("token_mode: true; spacing: 4; width: 348", "1234567", true);
        EXPECT_EQ(ui_test::scene_rect(cell(4)).topLeft(), QPoint(168, 20));
        {  // The dot is a small mark of the text colour in the middle of the cell.
            const QRect dot = ui_test::scene_rect(cell(0), s).adjusted(8 * s, 12 * s, -8 * s,
                                                                        -12 * s);
            EXPECT_GT(ui_test::count_near(tiles.last(), dot, text, 60), 0);
            EXPECT_LT(ui_test::count_near(tiles.last(), dot, text, 60), dot.width() * dot.height() / 3);
        }
        tiles += tile("width: 160", "1", false);
        EXPECT_LT(cell(0)->width(), 30);
        {  // Shapes: the resting cell's 1-px border at its left edge.
            const QRect r = ui_test::scene_rect(cell(2), s);
            EXPECT_GT(ui_test::count_near(tiles.last(), QRect(r.left(), r.center().y(), qCeil(s), 1),
                                          separator, 24),
                      0);
            EXPECT_FALSE(cell(2)->property("image_mode").toBool());
        }
        for (const QImage& shot : tiles) {
            EXPECT_EQ(shot.size(), (QSizeF(388, 72) * s).toSize());
        }
        ASSERT_TRUE(ui_test::save_sheet(tiles, background, light ? "t3-light" : "t3-dark", s));
    }
}

}  // namespace
