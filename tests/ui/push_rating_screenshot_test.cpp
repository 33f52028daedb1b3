// Pictures of the push and rating views in each appearance, Russian above English: the push view
// counting, expired without and with retry; the rating view fresh, with an error, busy and
// thanking. Checked by size, a few pixels and that the texts fit, never as a whole.
#include <gtest/gtest.h>

#include <QPainter>

#include "push_rating_support.h"

using push_rating_test::Language;

namespace {

// `rows` one above the other, left-aligned on `background`.
QImage stacked(const QList<QImage>& rows, const QColor& background) {
    // The widest row sets the width and the heights add up, so no row is clipped; a narrower row
    // leaves `background` showing to its right. An empty list gives a null image.
    int width = 0;
    int height = 0;
    for (const QImage& row : rows) {
        width = std::max(width, row.width());
        height += row.height();
    }
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(background);
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage& row : rows) {
        painter.drawImage(0, y, row);
        y += row.height();
    }
    return sheet;
}

// Both views sit at the same place in one window and stay mounted for the whole test. `shot_of`
// picks which one is seen, so a state set on one view lasts until that view is changed again.
class PushRatingScreenshot : public push_rating_test::MountedView {
protected:
    void SetUp() override {
        mount_view(QStringLiteral(R"(
            Item {
                Push { objectName: "push"; x: 10; y: 10; width: 300 }
                CSAT { objectName: "csat"; x: 10; y: 10; width: 320 }
            })"),
                   QSize(340, 346));
        push = part("push");
        csat = part("csat");
        ASSERT_TRUE(push && csat);
        // A grey unlike either card colour: the check at the very corner of the push card can then
        // tell the window from the card.
        el.window()->setColor(QColor("#808080"));
    }

    // The window with only `shown` visible.
    QImage shot_of(QQuickItem* shown) {
        push->setVisible(shown == push);
        csat->setVisible(shown == csat);
        ui_test::SteppedClock::settle();
        return ui_test::grab(el);
    }
    // Texts of the shown view that must fit their boxes.
    void expect_texts_fit(QQuickItem* view, const QStringList& names) {
        for (const QString& name : names) {
            // `find` does not flush deferred deletions as `part` does. Without this line an
            // element that a Loader has dropped could still be found and measured.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QQuickItem* text = find(view, name);
            // One list of names serves all states of a view: what is absent or hidden in the
            // present state is passed over.
            if (!text || !text->isVisible()) {
                continue;
            }
            EXPECT_FALSE(text->property("truncated").toBool()) << name.toStdString();
            // Half a logical pixel is allowed for fractional text widths.
            EXPECT_LE(text->property("contentWidth").toReal(), text->width() + 0.5)
                << name.toStdString() << " " << text->property("text").toString().toStdString();
            // At most one rather than exactly one, because an element without a `lineCount`
            // property reads as 0.
            EXPECT_LE(text->property("lineCount").toInt(), 1) << name.toStdString();
        }
    }
    QColor at(const QImage& shot, QQuickItem* view, QPointF point) const {
        return pixel(shot, view, point);
    }

    QQuickItem* push = nullptr;
    QQuickItem* csat = nullptr;
};

TEST_F(PushRatingScreenshot, EveryStateInBothAppearancesAndLanguages) {
    const QStringList push_texts{"title_text", "hint_text", "countdown_text", "retry_label"};
    const QStringList csat_texts{"title_text", "subtitle_text", "comment_placeholder",
                                 "submit_label", "thanks_text"};
    // Nothing is mounted anew between the passes, so each `start` has to bring its view back from
    // the last state of the pass before.
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        ui_test::theme().set_light(light);
        // Read after the switch, since the card colour differs between the appearances.
        const QColor card = ui_test::theme().get_window_background();
        QList<QImage> rows;
        for (int language : {0, 1}) {
            SCOPED_TRACE(language);
            Language scope(language);
            QList<QImage> tiles;
            QMetaObject::invokeMethod(push, "start", Q_ARG(QString, "42"), Q_ARG(int, 60));
            // Three ticks, so that the picture shows a running countdown at 57 and not its first
            // value.
            clock.step(1000, 3);
            tiles += shot_of(push);
            expect_texts_fit(push, push_texts);
            EXPECT_TRUE(ui_test::near(at(tiles.last(), push, {150, 5}), card, 1));
            // The disc spans y 100 to 160 around x 150, so this point lies 6 below its top edge,
            // above the middle where the code stands.
            EXPECT_TRUE(ui_test::near(at(tiles.last(), push, {150, 106}), QColor("#7744F3"), 3));
            QMetaObject::invokeMethod(push, "expire", Q_ARG(bool, false));
            tiles += shot_of(push);
            expect_texts_fit(push, push_texts);
            // The retry button starts at (16, 208) and is 40 high: the point is 4 in from its left
            // edge at half height, clear of a centred label.
            EXPECT_TRUE(ui_test::near(at(tiles.last(), push, {20, 228}),
                                      ui_test::theme().get_primary_disabled(), 1));
            QMetaObject::invokeMethod(push, "expire", Q_ARG(bool, true));
            tiles += shot_of(push);
            EXPECT_TRUE(ui_test::near(at(tiles.last(), push, {20, 228}), QColor("#5F26E8"), 1));
            // Card corners are rounded: the window shows at the very corner.
            EXPECT_TRUE(ui_test::near(at(tiles.last(), push, {0.5, 0.5}), QColor("#808080"), 40));

            // In every pass but the first the view is still `accepted` here; the button colour
            // checked below requires `start` to bring the form back.
            QMetaObject::invokeMethod(csat, "start");
            tiles += shot_of(csat);
            expect_texts_fit(csat, csat_texts);
            EXPECT_TRUE(ui_test::near(at(tiles.last(), csat, {160, 5}), card, 1));
            EXPECT_TRUE(ui_test::near(at(tiles.last(), csat, {20, 266}), QColor("#5F26E8"), 1));
            // The error is the host's own text and does not go through the translator, so each
            // language needs its string here.
            csat->setProperty("error", language == 1
                                           ? "Failed to send the rating. Please try again."
                                           : "Не удалось отправить оценку. Повторите попытку.");
            tiles += shot_of(csat);
            expect_texts_fit(csat, csat_texts);
            // With the error line shown the button is sampled 24 lower than in the fresh state,
            // 290 instead of 266.
            EXPECT_TRUE(ui_test::near(at(tiles.last(), csat, {20, 290}), QColor("#5F26E8"), 1));
            // Cleared before the busy picture, which samples the button at 266 again.
            csat->setProperty("error", "");
            find(csat, "comment_input")
                ->setProperty("text", language == 1 ? "Works well.\nThanks!"
                                                    : "Всё работает.\nСпасибо!");
            csat->setProperty("busy", true);
            tiles += shot_of(csat);
            expect_texts_fit(csat, csat_texts);
            EXPECT_TRUE(ui_test::near(at(tiles.last(), csat, {20, 266}),
                                      ui_test::theme().get_primary_disabled(), 1));
            csat->setProperty("busy", false);
            csat->setProperty("accepted", true);
            tiles += shot_of(csat);
            expect_texts_fit(csat, csat_texts);
            EXPECT_EQ(csat->height(), 220);

            // Three tiles of the push view and four of the rating view.
            EXPECT_EQ(tiles.size(), 7);
            for (const QImage& tile : tiles) {
                // A grab is in device pixels: at a scale of 1.5 a tile is 510 by 519.
                EXPECT_EQ(tile.size(), (QSizeF(340, 346) * scale()).toSize());
            }
            rows += ui_test::side_by_side(tiles, Qt::black);
        }
        ASSERT_TRUE(ui_test::save_sheet({stacked(rows, Qt::black)}, Qt::black,
                                        light ? "r1-light" : "r1-dark", scale()));
    }
}

}  // namespace
