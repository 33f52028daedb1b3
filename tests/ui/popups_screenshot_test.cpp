// Pictures of the two popups in each appearance, Russian and English: the push popup counting and
// expired with a retry, the rating popup fresh and thanking. Checked by size, a few pixels and
// that the texts fit, never as a whole; saved as the r2-light and r2-dark sheets.
#include <gtest/gtest.h>

#include "popup_test_support.h"
#include "push_rating_support.h"
#include "views/wnd_csat_layout.h"
#include "views/wnd_push_layout.h"

using popup_test::at;
using popup_test::expect_texts_fit;
using popup_test::part;
using popup_test::shot;
using push_rating_test::Language;

namespace {

// One push and one rating window serve all four passes, two languages within two appearances, so
// each state must be reached from the one the previous pass left. A pass grabs four tiles: push
// counting, push expired, rating fresh, rating accepted. Eight tiles make one sheet per
// appearance.
TEST(PopupsScreenshot, BothPopupsInBothAppearancesAndLanguages) {
    ui_test::SteppedClock clock;
    auto push = Zorv::UI::WndPushLayout::create();
    auto csat = Zorv::UI::WndCSATLayout::create();
    QQuickWindow* push_window = push->window();
    QQuickWindow* csat_window = csat->window();
    push->show();
    csat->show();
    ASSERT_TRUE(ui_test::wait_until([&] { return push_window->isExposed() && csat_window->isExposed(); }));
    // Expected sizes and probe points are logical, pictures are in device pixels: at a scale of 2
    // the 300 x 216 popup must give a 600 x 432 picture.
    const qreal scale = push_window->effectiveDevicePixelRatio();
    // One list covers both states of a popup, because the fit check looks at the texts shown at
    // that moment.
    const QStringList push_texts{"title_text", "hint_text", "countdown_text", "retry_label"};
    const QStringList csat_texts{"title_text", "subtitle_text", "comment_placeholder", "submit_label",
                                 "thanks_text"};

    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        // The appearance is set before the card colour is read; the other way round the probes
        // would compare with the previous appearance's colour.
        ui_test::theme().set_light(light);
        const QColor card = ui_test::theme().get_window_background();
        QList<QImage> tiles;
        for (int language : {0, 1}) {
            SCOPED_TRACE(language);
            // Ends with the pass and puts the former language back.
            Language scope(language);

            push->show_push("42", 60);
            clock.step(1000, 3);
            tiles += shot(push_window);
            EXPECT_EQ(tiles.last().size(), (QSizeF(300, 216) * scale).toSize());
            expect_texts_fit(push_window, push_texts);
            EXPECT_TRUE(ui_test::near(at(tiles.last(), push_window, {150, 5}), card, 1));
            EXPECT_TRUE(ui_test::near(at(tiles.last(), push_window, {150, 106}), QColor("#7744F3"), 3));
            EXPECT_EQ(part(push_window, "code_text")->property("text").toString(), "42");

            push->expire_push(true);
            tiles += shot(push_window);
            EXPECT_EQ(tiles.last().size(), (QSizeF(300, 264) * scale).toSize());
            expect_texts_fit(push_window, push_texts);
            // Row 228 lies below the counting height of 216, so this point exists only in the
            // taller expired popup.
            EXPECT_TRUE(ui_test::near(at(tiles.last(), push_window, {20, 228}), QColor("#5F26E8"), 1));
            // The corners are rounded: the card's colour stops short of the very corner.
            EXPECT_FALSE(ui_test::near(at(tiles.last(), push_window, {0.5, 0.5}), card, 8));
            push->close_push();

            csat->show_csat();
            tiles += shot(csat_window);
            EXPECT_EQ(tiles.last().size(), (QSizeF(320, 302) * scale).toSize());
            expect_texts_fit(csat_window, csat_texts);
            EXPECT_TRUE(ui_test::near(at(tiles.last(), csat_window, {160, 5}), card, 1));
            EXPECT_TRUE(ui_test::near(at(tiles.last(), csat_window, {20, 266}), QColor("#5F26E8"), 1));

            csat->set_csat_accepted(true);
            tiles += shot(csat_window);
            EXPECT_EQ(tiles.last().size(), (QSizeF(280, 220) * scale).toSize());
            expect_texts_fit(csat_window, csat_texts);
            // The accepted popup narrows from 320 to 280, so the probe moves from x 160 to 140 to
            // stay at the middle.
            EXPECT_TRUE(ui_test::near(at(tiles.last(), csat_window, {140, 5}), card, 1));
            csat->close_csat();
        }
        EXPECT_TRUE(ui_test::save_sheet(tiles, QColor("#808080"), light ? "r2-light" : "r2-dark", scale));
    }
    // The theme object outlives the test, so the dark appearance is put back for whatever runs
    // next.
    ui_test::theme().set_light(false);
}

}  // namespace
