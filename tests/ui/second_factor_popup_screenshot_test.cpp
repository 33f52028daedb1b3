// Pictures of the second-factor popup in each appearance, Russian and English: each mode, a
// refused answer's error, and the login chooser's popup open past the small window. Checked by
// size, a few pixels and that the texts fit, never as a whole; saved as the t4-light and t4-dark
// sheets.
#include <gtest/gtest.h>

#include <QPainter>

#include "popup_test_support.h"
#include "push_rating_support.h"
#include "views/wnd_second_factor_layout.h"

using popup_test::at;
using popup_test::expect_texts_fit;
using popup_test::part;
using popup_test::shot;
using push_rating_test::Language;

namespace {

const QStringList kTexts{"second_factor_title", "second_factor_pin_caption", "second_factor_code_caption",
                         "continue_label", "select_value"};

// The window with the chooser's popup drawn where it stands, on the grey backdrop.
QImage WithPopup(QQuickWindow* window, QQuickWindow* popup) {
    const QImage base = shot(window);
    const QImage over = shot(popup);
    const qreal scale = window->effectiveDevicePixelRatio();
    const QPoint offset = ((popup->geometry().topLeft() - window->geometry().topLeft()) * scale);
    const QRect whole = QRect(QPoint(0, 0), base.size()).united(QRect(offset, over.size()));
    QImage out(whole.size(), QImage::Format_ARGB32);
    out.fill(QColor("#808080"));
    QPainter painter(&out);
    painter.drawImage(-whole.topLeft(), base);
    painter.drawImage(offset - whole.topLeft(), over);
    return out;
}

TEST(SecondFactorPopupScreenshot, EachModeAnErrorAndTheLoginPopup) {
    ui_test::SteppedClock clock;
    auto popup = Zorv::UI::WndSecondFactorLayout::create();
    QQuickWindow* window = popup->window();
    popup->set_position(QPoint(200, 100));
    popup->show();
    ASSERT_TRUE(ui_test::wait_until([&] { return window->isExposed(); }));
    window->requestActivate();
    ASSERT_TRUE(ui_test::wait_until([&] { return window->isActive(); }));
    const qreal scale = window->effectiveDevicePixelRatio();
    const QStringList logins{"ivanov@corp.example", "petrov", "sidorov.a"};

    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        ui_test::theme().set_light(light);
        const QColor card = ui_test::theme().get_window_background();
        QList<QImage> tiles;
        for (int language : {0, 1}) {
            SCOPED_TRACE(language);
            Language scope(language);
            const struct {
                int mode;
                int width;
            } modes[] = {{0, 360}, {1, 360}, {2, 320}, {3, 380}};
            for (const auto& m : modes) {
                SCOPED_TRACE(m.mode);
                popup->show_second_factor(Zorv::UI::SecondFactorMode::Value(m.mode), logins, logins[0], true);
                tiles += shot(window);
                const qreal height = part(window, "second_factor")->height();
                EXPECT_EQ(tiles.last().size(), (QSizeF(m.width, height) * scale).toSize());
                expect_texts_fit(window, kTexts);
                EXPECT_TRUE(ui_test::near(at(tiles.last(), window, {m.width / 2.0, 5}), card, 1));
                // The corners are rounded: the card's colour stops short of the very corner.
                EXPECT_FALSE(ui_test::near(at(tiles.last(), window, {0.5, 0.5}), card, 8));
            }

            // A refused code: the error line under the cells, the window taller.
            popup->show_second_factor(Zorv::UI::SecondFactorMode::OTP, logins, logins[0], true);
            const qreal before = part(window, "second_factor")->height();
            popup->second_factor_error(language == 0 ? "Неверный код" : "Wrong code");
            tiles += shot(window);
            EXPECT_EQ(tiles.last().size(), (QSizeF(320, before + 16) * scale).toSize());
            QQuickItem* error = part(window, "second_factor_error_text");
            ASSERT_TRUE(error);
            EXPECT_EQ(error->property("lineCount").toInt(), 1);
            const QPointF line = error->mapToScene(QPointF(2, 8));
            bool drawn = false;  // some of the line's pixels in the error colour
            for (int dx = 0; dx < 60 && !drawn; ++dx)
                drawn = ui_test::near(at(tiles.last(), window, line + QPointF(dx, 0)), ui_test::theme().get_error_text(),
                                      40);
            EXPECT_TRUE(drawn);

            // The password prompt with its login chooser's popup open past the window's bottom.
            popup->show_second_factor(Zorv::UI::SecondFactorMode::Domain, logins, logins[0], true);
            ui_test::SteppedClock::settle();
            QQuickItem* chooser = part(window, "login_chooser");
            ASSERT_TRUE(chooser);
            QQuickWindow* list = popup_test::open_chooser(window, chooser);
            ASSERT_TRUE(list);
            ASSERT_TRUE(ui_test::wait_until([&] { return list->isExposed(); }));
            EXPECT_GT(list->geometry().bottom(), window->geometry().bottom());
            tiles += WithPopup(window, list);
            EXPECT_GT(tiles.last().height(), int(window->height() * scale));
            for (QQuickItem* text : list->contentItem()->findChildren<QQuickItem*>("select_item_text"))
                EXPECT_LE(text->property("contentWidth").toReal(), text->width() + 0.5);
            QMetaObject::invokeMethod(chooser, "close_popup");
            ui_test::SteppedClock::settle();
            popup->close_second_factor();
        }
        EXPECT_TRUE(ui_test::save_sheet(tiles, QColor("#808080"), light ? "t4-light" : "t4-dark", scale));
    }
    ui_test::theme().set_light(false);
}

}  // namespace
