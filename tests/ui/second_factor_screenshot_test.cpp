// Pictures of the second-factor view in each appearance, side by side: the four modes, an error,
// a pending answer, the read-only login box and the password shown in clear. Checked by size, a
// few pixels and that the texts fit, never as a whole.
#include <gtest/gtest.h>

#include "second_factor_support.h"

using ui_test::theme;

namespace {

class SecondFactorScreenshot : public second_factor_test::ViewFixture {
protected:
    // The view alone, cut from the window.
    QImage shot() {
        ui_test::SteppedClock::settle();
        const qreal s = el.window()->devicePixelRatio();
        return ui_test::grab(el).copy(ui_test::scene_rect(view_item, s));
    }
    void expect_fits(const QString& name) {
        QQuickItem* text = part(name);
        if (!text || !text->isVisible()) {
            return;
        }
        EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5)
            << name.toStdString() << ": " << text->property("text").toString().toStdString();
    }
};

TEST_F(SecondFactorScreenshot, SheetsInBothAppearances) {
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        theme().set_light(light);
        mount_view(QString(), QSize(420, 320));
        el.window()->setColor(QColor("#808080"));
        const qreal s = el.window()->devicePixelRatio();
        const QColor card(light ? "#F9F6FF" : "#27252D");
        QList<QImage> tiles;
        for (int mode = 0; mode < 4; ++mode) {
            start(mode, {"ivanov", "petrov"});
            if (mode == 2) {
                ui_test::type(el.window(), "123");
            }
            tiles += shot();
            EXPECT_EQ(tiles.last().size(),
                      (QSizeF(view_item->width(), view_item->height()) * s).toSize());
            for (const char* name : {"second_factor_title", "password_placeholder",
                                     "second_factor_pin_caption", "second_factor_code_caption",
                                     "continue_label"}) {
                expect_fits(name);
            }
            // The card's colour just inside its left edge, below the corner.
            EXPECT_TRUE(ui_test::near(tiles.last().pixelColor(int(4 * s), int(60 * s)), card, 2));
        }
        start(0, {"ivanov"});
        ui_test::type(el.window(), "secret");
        call("show_error", QString::fromUtf8("Не удалось передать данные сервису. Повторите попытку."));
        tiles += shot();
        {  // The error text in its colour.
            QQuickItem* error = part("second_factor_error_text");
            const QRect area = ui_test::scene_rect(error, s).translated(
                -ui_test::scene_rect(view_item, s).topLeft());
            EXPECT_GT(ui_test::count_near(tiles.last(), area, QColor(light ? "#D52630" : "#FF5454"), 40),
                      0);
        }
        view_item->setProperty("submitting", true);
        tiles += shot();
        start(0, {}, "ivanov@corp.example", false);
        ui_test::type(el.window(), "secret");
        ui_test::click(el, part("password_button"), QPointF(10, 10));
        tiles += shot();
        expect_fits("password_input");
        {  // The login box in its read-only colours.
            const QRect box = ui_test::scene_rect(part("second_factor_login_box"), s)
                                  .translated(-ui_test::scene_rect(view_item, s).topLeft());
            EXPECT_TRUE(ui_test::near(tiles.last().pixelColor(box.left() + int(4 * s), box.center().y()),
                                      QColor(light ? "#EAE7F1" : "#363340"), 2));
        }
        ASSERT_TRUE(ui_test::save_sheet(tiles, QColor("#808080"), light ? "t2-light" : "t2-dark", s));
    }
}

}  // namespace
