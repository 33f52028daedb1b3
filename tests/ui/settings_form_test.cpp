// The settings form in its window: where every box lands, the natural height for each content,
// scrolling a form taller than the screen allows, the export button's tooltip, the appearance
// buttons, Escape and the Tab order, and the texts fitting their boxes; at every scale, in both
// appearances and languages.
#include <gtest/gtest.h>

#include <QWheelEvent>

#include "settings_test_support.h"
#include "views/select_scroll.h"
#include "views/tooltip_state.h"

using Zorv::UI::AppMode;

namespace {

// Checks the form's geometry and behaviour against fixed numbers, in logical window pixels. The
// fixture looks items up by object name, turns them into rectangles and sends mouse, wheel and key
// events to the window. A case changes the form through `ui`, lets the layout catch up with
// `settle()`, or with `fit()` where the window must take a new height, and then reads rectangles,
// window properties or callback counts. Tooltip delays run on a stepped clock instead of real
// time. The parameterised cases run once for each look in `all_looks`; the handle arithmetic is
// tested once, without a window.
class SettingsForm : public settings_test::SettingsWindow {
protected:
    // Where `item` lies in window coordinates (logical pixels).
    static QRectF place(const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    // A missing item is reported as a failure and gives an empty rectangle, so the case goes on
    // instead of dereferencing null.
    QRectF place(const char* name) const {
        QQuickItem* found = find(name);
        EXPECT_TRUE(found) << name;
        return found ? place(found) : QRectF();
    }
    // A property the window doesn't have also reads as 0, so a mistyped name can pass a check
    // against 0.
    qreal root(const char* name) const { return window()->property(name).toReal(); }
    QVariantMap scroll() const { return window()->property("scroll").toMap(); }
    qreal scroll_y() const { return root("scroll_y"); }
    Zorv::UI::TooltipState* tooltip() const { return Zorv::UI::TooltipState::of(window()); }

    // Sizes the window as the controller does after a change: to the natural height, or to the
    // height bound when that is lower.
    void fit() {
        // The natural height is read only after pending layout work is done, and the second
        // `settle()` lets the form follow the new size. A bound of 0 means no bound: a natural 618
        // gives 500 under a bound of 500, and 618 under 0.
        settle();
        qreal height = ui->get_natural_height();
        if (ui->get_available_height() > 0)
            height = std::min(height, ui->get_available_height());
        window()->resize(680, static_cast<int>(height));
        settle();
    }
    // The height the laid-out form takes: the footer's bottom plus the bottom padding.
    qreal laid_out_height() const { return place("footer_column").bottom() + 20; }

    void hover(const QQuickItem* item) { QTest::mouseMove(window(), centre(item)); }
    // This point lies in the connection card's bottom padding, between the last row's end at 288
    // and the card's edge at 304, clear of the buttons that the cases hover.
    void leave() { QTest::mouseMove(window(), QPoint(300, 300)); }
    void click(const QQuickItem* item) {
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(item));
    }
    // `y` counts from the top of the `drag` item and may lie outside it, as when a drag is pulled
    // past an end; 7 is half of the bar's width of 14.
    QPoint in_bar(qreal y) const {
        return chrome_test::at(find("drag"), QPointF(7, y));
    }
    // Sends a wheel turn of `dy` pixels at `point`; true when something took it.
    bool wheel(QPoint point, int dy) {
        QWheelEvent event(QPointF(point), QPointF(window()->mapToGlobal(point)), QPoint(0, dy),
                          QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Qt creates events as accepted, so without this the result would be true even when
        // nothing handled the turn.
        event.setAccepted(false);
        QCoreApplication::sendEvent(window(), &event);
        return event.isAccepted();
    }
};

TEST_P(SettingsForm, EveryBoxLandsOnItsPlace) {
    EXPECT_EQ(window()->width(), 680);
    // The sum of the boxes below: the footer starts at 570, is 28 high and has 20 of padding under
    // it, which makes 618.
    EXPECT_EQ(ui->get_natural_height(), 618);
    EXPECT_EQ(window()->height(), 618);
    // The window counts in logical pixels and `ui->size()` in scaled ones, so the two agree only
    // after multiplying by the scale.
    EXPECT_EQ(window()->size() * scale(), ui->size());
    EXPECT_EQ(place("header_row"), QRectF(20, 48, 640, 40));
    EXPECT_EQ(place("header_logo"), QRectF(268, 54, 144, 28));
    EXPECT_EQ(place("export_logs_button"), QRectF(620, 48, 40, 40));
    // 450 is the cards with their gaps: 200 + 12 + 172 + 16 + 50.
    EXPECT_EQ(place("content_viewport"), QRectF(20, 104, 640, 450));
    EXPECT_EQ(place("connection_card"), QRectF(20, 104, 640, 200));
    EXPECT_EQ(place("appearance_card"), QRectF(20, 316, 640, 172));
    // Cards have 16 of padding on each side. The 168 left holds three rows of 40 with two gaps of
    // 24, hence rows at 120, 184 and 248.
    EXPECT_EQ(place("connection_grid").height(), 200 - 32);
    // One row of 40, a gap of 24 and the theme buttons' 76 make 140.
    EXPECT_EQ(place("appearance_grid").height(), 172 - 32);
    EXPECT_EQ(place("local_settings_card_slot"), QRectF(20, 504, 640, 50));
    EXPECT_EQ(place("footer_separator").top(), 570);
    EXPECT_EQ(place("footer_column"), QRectF(20, 570, 640, 28));
    EXPECT_EQ(place("certificate_label"), QRectF(36, 120, 348, 40));
    // The select is shortened for the refresh button: 212 + 8 + 40 make the same 260 as the other
    // selects.
    EXPECT_EQ(place("certificate_select"), QRectF(384, 120, 212, 40));
    EXPECT_EQ(place("refresh_certificates_button"), QRectF(604, 120, 40, 40));
    EXPECT_EQ(place("server_address_select"), QRectF(384, 184, 260, 40));
    EXPECT_EQ(place("server_address_label"), QRectF(36, 184, 348, 40));
    EXPECT_EQ(place("tunnel_group_select"), QRectF(384, 248, 260, 40));
    EXPECT_EQ(place("language_select"), QRectF(384, 332, 260, 40));
    EXPECT_EQ(place("theme_options_row"), QRectF(384, 396, 260, 76));
    EXPECT_EQ(place("theme_label"), QRectF(36, 396, 348, 32));
    // Two buttons of 126 with 8 between them fill the row's 260.
    EXPECT_EQ(place("theme_light"), QRectF(384, 396, 126, 76));
    EXPECT_EQ(place("theme_dark"), QRectF(518, 396, 126, 76));
    for (const char* name : {"theme_light", "theme_dark"}) {
        SCOPED_TRACE(name);
        const QRectF button = place(name);
        EXPECT_EQ(place(inside(find(name), "theme_glyph")).topLeft() - button.topLeft(),
                  QPointF(12, 12));
        // The caption keeps 12 on both sides, 126 − 24 = 102, and 12 below, 44 + 20 + 12 = 76.
        EXPECT_EQ(place(inside(find(name), "theme_caption")),
                  QRectF(button.x() + 12, button.y() + 44, 102, 20));
    }
    // Nothing scrolls: no bar, the content 640 wide.
    EXPECT_FALSE(find("scrollbar_column")->isVisible());
    EXPECT_EQ(root("content_width"), 640);
    EXPECT_EQ(find("scroll_content")->width(), 640);
}

// The natural height for each content, and the laid-out form ending exactly there.
TEST_P(SettingsForm, NaturalHeightIsTheLaidOutHeight) {
    struct Case {
        const char* name;
        std::function<void()> apply;
        qreal natural;
    };
    // Two-factor adds a row to the connection card, 24 + 40 = 64, but hides the local settings
    // slot, 50 plus its gap of 16: 618 + 64 − 66 = 616. Capture adds 56 in either mode, giving 674
    // and 672.
    const std::vector<Case> cases = {
        {"default", [] {}, 618},
        {"two-factor", [&] { ui->set_app_mode(AppMode::TunnelGroup); }, 616},
        {"capture", [&] { ui->set_capture_available(true); }, 674},
        {"macOS bar", [&] { ui_test::theme().set_mac_platform(true); }, 614},
        {"two-factor and capture", [&] {
             ui->set_app_mode(AppMode::TunnelGroup);
             ui->set_capture_available(true);
         }, 672},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.apply();
        fit();
        EXPECT_EQ(ui->get_natural_height(), c.natural);
        EXPECT_EQ(laid_out_height(), c.natural);
        EXPECT_EQ(root("scroll_range"), 0);
        EXPECT_FALSE(find("scrollbar_column")->isVisible());
        // Undoes whatever `apply` changed, so each row of the table starts from the default form
        // and the order of rows doesn't matter.
        ui->set_app_mode(AppMode::Certificate);
        ui->set_capture_available(false);
        ui_test::theme().set_mac_platform(false);
    }
    fit();
    EXPECT_EQ(laid_out_height(), 618);
    // Two-factor rows 24 + 40 below the tunnel group row.
    ui->set_app_mode(AppMode::TunnelGroup);
    fit();
    // The tunnel group row ends at 288, and the next starts 24 lower, at 312.
    EXPECT_EQ(place("two_factor_block"), QRectF(384, 312, 260, 40));
    EXPECT_EQ(place("connection_card").height(), 264);
    EXPECT_FALSE(find("local_settings_card_slot")->isVisible());
}

TEST_P(SettingsForm, AShortScreenScrollsTheForm) {
    ui->set_available_height(500);
    fit();
    EXPECT_EQ(window()->height(), 500);
    // The header and footer keep their heights, and the viewport alone gives up the missing 118:
    // 450 − 118 = 332.
    EXPECT_EQ(place("content_viewport").height(), 332);
    EXPECT_EQ(root("scroll_range"), 118);
    // The track is the viewport less 4 at each end, 324, and the handle takes the visible share of
    // it: 324 × 332 / 450 = 239.04.
    EXPECT_NEAR(scroll()["thumb_length"].toDouble(), 239.04, 1e-3);
    EXPECT_NEAR(find("scroll_handle")->height(), 239.04, 1e-3);
    EXPECT_TRUE(find("scrollbar_column")->isVisible());
    EXPECT_EQ(place("scrollbar_column"), QRectF(646, 104, 14, 332));
    // The bar's 14 come out of the content, 640 − 14, and the labels give them up, 348 − 14 = 334;
    // the footer keeps its full width.
    EXPECT_EQ(root("content_width"), 626);
    EXPECT_EQ(place("certificate_label").width(), 334);
    EXPECT_EQ(place("footer_column"), QRectF(20, 452, 640, 28));
    // The way the handle can go, 324 − 239.04 = 84.96, stands for the whole scroll range of 118.
    const qreal travel = 324 - scroll()["thumb_length"].toDouble();

    // A press on the track below the handle centres the handle on the pointer.
    const qreal length = scroll()["thumb_length"].toDouble();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, in_bar(300));
    settle();
    // The 4 is the track's inset. Centring at 300 would put the handle's top at 176.48, beyond the
    // travel of 84.96, so the clamp applies and the expected position is the end, −118.
    const qreal expected = -std::clamp((300 - 4 - length / 2) / travel, 0.0, 1.0) * 118;
    EXPECT_NEAR(scroll_y(), expected, 1e-3);
    // Dragging past the end stops at −R, past the start at 0.
    QTest::mouseMove(window(), in_bar(330));
    QTest::mouseMove(window(), in_bar(331));
    EXPECT_EQ(scroll_y(), -118);
    QTest::mouseMove(window(), in_bar(-80));
    EXPECT_EQ(scroll_y(), 0);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, in_bar(-80));

    // A press on the handle keeps its grip: nothing moves.
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, in_bar(30));
    EXPECT_EQ(scroll_y(), 0);
    const QPoint halfway = in_bar(30 + travel / 2);
    QTest::mouseMove(window(), halfway);
    // The pointer can only stand on whole pixels, so the expectation uses the distance really
    // moved, not the one asked for. A move of 42 instead of 42.48 gives −42 / 84.96 × 118, about
    // −58.3.
    const qreal moved = halfway.y() - place("drag").top() - 30;
    EXPECT_NEAR(scroll_y(), -moved / travel * 118, 1e-3);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, halfway);

    // The wheel over the bar: a turn moves and is taken, also at the end; none passes on.
    const qreal before = scroll_y();
    // From about −58.3 a turn of 20 leads to −38.3; 200 more is cut off at 0, and −800 at −118. A
    // turn of 0 is the one that isn't taken.
    EXPECT_TRUE(wheel(in_bar(100), 20));
    EXPECT_NEAR(scroll_y(), before + 20, 1e-3);
    EXPECT_TRUE(wheel(in_bar(100), 200));
    EXPECT_EQ(scroll_y(), 0);
    EXPECT_TRUE(wheel(in_bar(100), -800));
    EXPECT_EQ(scroll_y(), -118);
    EXPECT_FALSE(wheel(in_bar(100), 0));
    EXPECT_EQ(scroll_y(), -118);

    // Shorter content pulls the position back into the new range.
    ui->set_app_mode(AppMode::TunnelGroup);  // 2 lower
    // The window stays 500 high, so the viewport is still 332 while the content shrinks to 448:
    // the range becomes 116, and −118 is no longer allowed.
    settle();
    EXPECT_EQ(root("scroll_range"), 116);
    EXPECT_EQ(scroll_y(), -116);
    ui->set_available_height(0);
    // With the bound lifted the whole form fits, the range falls to 0 and the position with it.
    fit();
    EXPECT_EQ(window()->height(), 616);
    EXPECT_EQ(scroll_y(), 0);
    EXPECT_FALSE(find("scrollbar_column")->isVisible());
    EXPECT_EQ(root("content_width"), 640);
}

// A very long form keeps a handle of 28; a track shorter than that is filled and does not move.
TEST(SettingsFormScroll, TheHandleNeverGetsShorterThan28) {
    // The visible share would be about 1 pixel (324 × 332 / 100000), so the minimum of 28 applies.
    // Scrolled half-way, the handle stands at half its travel: 0.5 × 296 = 148.
    const auto s = Zorv::UI::select_scroll_content(100000, 332, -(100000 - 332) / 2.0f);
    EXPECT_EQ(s.track, 324);
    EXPECT_EQ(s.thumb_length, 28);
    EXPECT_EQ(s.range, 100000 - 332);
    EXPECT_NEAR(s.thumb_y, 0.5 * (324 - 28), 1e-2);
    // A viewport of 20 leaves a track of 12, shorter than the minimum: the handle is cut to the
    // track, and no travel remains.
    const auto short_track = Zorv::UI::select_scroll_content(1000, 20, 0);
    EXPECT_EQ(short_track.thumb_length, 12);
    EXPECT_EQ(short_track.thumb_travel, 0);
    // The rows' form is the content form over 40 n.
    const auto rows = Zorv::UI::select_scroll(7, 240, -40);
    const auto content = Zorv::UI::select_scroll_content(280, 240, -40);
    EXPECT_EQ(rows.thumb_length, content.thumb_length);
    EXPECT_EQ(rows.thumb_y, content.thumb_y);
}

TEST_P(SettingsForm, ExportTooltipAfterTheDelayBelowTheButton) {
    QQuickItem* button = find("export_logs_button");
    // The clock is in place before the pointer arrives, so the whole delay is counted on it:
    // nothing at 199, the tooltip at 200.
    ui_test::SteppedClock clock;
    hover(button);
    clock.step(199);
    EXPECT_FALSE(tooltip()->visible());
    clock.step(1);
    settle();
    ASSERT_TRUE(tooltip()->visible());
    EXPECT_EQ(tooltip()->text(), text("Экспортировать логи", "Export logs"));
    QQuickItem* bubble = find("tooltip_bubble");
    // The bubble's right edge lines up with the button's, 620 + 40, and its top is 4 below the
    // button, 48 + 40 + 4.
    EXPECT_EQ(place(bubble).right(), 660);
    EXPECT_EQ(place(bubble).top(), 92);

    // A press hides it until the pointer has left.
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre(button));
    EXPECT_FALSE(tooltip()->visible());
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, centre(button));
    // A move within the button is not a leaving, so even twice the delay brings nothing back.
    QTest::mouseMove(window(), centre(button) + QPoint(3, 3));
    clock.step(400);
    EXPECT_FALSE(tooltip()->visible());
    leave();
    hover(button);
    clock.step(200);
    EXPECT_TRUE(tooltip()->visible());

    // The other language while hovered: a new delayed tooltip in it.
    const int other = 1 - GetParam().language;
    settings_test::apply_look({GetParam().light, other});
    settle();
    EXPECT_FALSE(tooltip()->visible());
    clock.step(200);
    EXPECT_TRUE(tooltip()->visible());
    EXPECT_EQ(tooltip()->text(), other ? "Export logs" : "Экспортировать логи");

    // Unusable, it withdraws its tooltip.
    ui->set_enabled(false);
    settle();
    EXPECT_FALSE(tooltip()->visible());
    ui->set_enabled(true);
    leave();

    // The refresh button has none.
    hover(find("refresh_certificates_button"));
    clock.step(400);
    EXPECT_FALSE(tooltip()->visible());
    // Being hidden isn't enough here: there must be no tooltip waiting for its delay either.
    EXPECT_FALSE(tooltip()->pending());
}

TEST_P(SettingsForm, IconButtonsFireWhileUsable) {
    int exports = 0;
    int refreshes = 0;
    ui->on_export_logs([&] { ++exports; });
    ui->on_refresh_certificates([&] { ++refreshes; });
    click(find("export_logs_button"));
    click(find("refresh_certificates_button"));
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(refreshes, 1);
    // An active connection disables refreshing the certificates but not exporting the logs, so
    // only the first counter goes up.
    ui->set_connection_active(true);
    settle();
    click(find("export_logs_button"));
    click(find("refresh_certificates_button"));
    EXPECT_EQ(exports, 2);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(find("refresh_certificates_button")->opacity(), 0.5);
    // Disabling the whole form stops the export as well; the count stays at 2.
    ui->set_enabled(false);
    settle();
    click(find("export_logs_button"));
    EXPECT_EQ(exports, 2);
    EXPECT_EQ(find("export_logs_button")->opacity(), 0.5);
}

TEST_P(SettingsForm, AppearanceButtonsFollowAndWriteTheIndex) {
    QQuickItem* light = find("theme_light");
    QQuickItem* dark = find("theme_dark");
    // `border` is a grouped QML property, reached as an object of its own before its `width` can
    // be read.
    const auto border = [](QQuickItem* button) {
        return inside(button, "theme_box")->property("border").value<QObject*>()
            ->property("width").toInt();
    };
    const auto ground = [](QQuickItem* button) {
        return inside(button, "theme_box")->property("color").value<QColor>();
    };
    const QColor selected = ui_test::theme().property("button_selected").value<QColor>();
    struct Case {
        int index;
        int light_border, dark_border;
    };
    // Index 0 selects dark and 1 light; 2 selects neither. The selected button shows a border of 2
    // and the selected ground, the others a border of 1.
    for (const Case& c : {Case{0, 1, 2}, Case{1, 2, 1}, Case{2, 1, 1}}) {
        SCOPED_TRACE(c.index);
        ui->set_theme_index(c.index);
        settle();
        EXPECT_EQ(border(light), c.light_border);
        EXPECT_EQ(border(dark), c.dark_border);
        EXPECT_EQ(ground(light) == selected, c.light_border == 2);
        EXPECT_EQ(ground(dark) == selected, c.dark_border == 2);
    }
    std::vector<int> chosen;
    ui->on_theme_selected([&](int value) {
        // The index is already written when the callback runs, so a handler may read it from `ui`.
        EXPECT_EQ(ui->get_theme_index(), value);
        chosen.push_back(value);
    });
    click(light);
    // Clicking the button that is already selected reports the choice again, hence the two 1s in
    // the list.
    click(light);
    click(dark);
    EXPECT_EQ(chosen, (std::vector<int>{1, 1, 0}));
    // Hovered, the hover colour; pressed, the pressed one.
    QTest::mouseMove(window(), centre(light));
    settle();
    EXPECT_EQ(ground(light), ui_test::theme().property("button_hover").value<QColor>());
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre(light));
    EXPECT_EQ(ground(light), ui_test::theme().property("button_pressed").value<QColor>());
    // Releasing over the button completes a click and adds a fourth choice, which the last check
    // of this case counts.
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, centre(light));
    leave();

    ui->set_enabled(false);
    settle();
    EXPECT_EQ(light->opacity(), 0.5);
    EXPECT_EQ(dark->opacity(), 0.5);
    click(light);
    // Four from before and none from the disabled button.
    EXPECT_EQ(chosen.size(), 4u);
}

TEST_P(SettingsForm, EscapeHidesTheWindowWhileTheBoxIsClosed) {
    ui->set_theme_index(1);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_FALSE(ui->is_visible());
    EXPECT_EQ(ui->get_theme_index(), 1);
    // The window is hidden, not torn down: its items are still found, and the chosen theme index
    // is kept.
    EXPECT_TRUE(find("theme_light"));
    // Key events in the second half need the window shown and active again.
    settings_test::show_active(window(), [this] { ui->show(); });
    EXPECT_EQ(window()->height(), 618);

    // Other keys pass; with the box open Escape stays with it.
    QTest::keyClick(window(), Qt::Key_A);
    EXPECT_TRUE(ui->is_visible());
    ui->invoke_show_message_box("Сообщение", "OK", true, Zorv::UI::MessageBoxType::plain, "", "T");
    settle();
    QTest::keyClick(window(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(ui->is_visible());
}

TEST_P(SettingsForm, TabNeverStopsOnButtonsOrCheckBoxes) {
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(window(), Qt::Key_Tab);
        QQuickItem* focus = window()->activeFocusItem();
        if (!focus)
            continue;
        // The focused item may be an inner part without a name of its own, so its parents are
        // searched as well for one of the forbidden names.
        for (QQuickItem* up = focus; up; up = up->parentItem()) {
            const QString name = up->objectName();
            EXPECT_FALSE(QStringList({"theme_light", "theme_dark", "export_logs_button",
                                      "refresh_certificates_button", "flush_dns_row",
                                      "restart_adapters_row"})
                             .contains(name))
                << name.toStdString();
        }
    }
}

TEST_P(SettingsForm, EveryTextIsTranslatedAndFits) {
    struct Label {
        const char* name;
        const char* russian;
        const char* english;
    };
    const Label labels[] = {
        {"server_address_label", "Адрес сервера", "Server address"},
        {"tunnel_group_label", "Имя туннельной группы", "Tunnel group name"},
        {"language_label", "Язык приложения", "Application language"},
        {"theme_label", "Тема оформления", "Theme"},
    };
    for (const Label& label : labels) {
        SCOPED_TRACE(label.name);
        QQuickItem* item = find(label.name);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->property("text").toString(), text(label.russian, label.english));
        // `implicitWidth` is what the text would like to take; if it were wider than the item, the
        // text would be cut or wrapped.
        EXPECT_LE(item->implicitWidth(), item->width());
    }
    for (const char* name : {"theme_light", "theme_dark"}) {
        QQuickItem* caption = inside(find(name), "theme_caption");
        EXPECT_LE(caption->implicitWidth(), caption->width()) << name;
    }
    EXPECT_EQ(inside(find("theme_light"), "theme_caption")->property("text").toString(),
              text("Светлая", "Light"));
    EXPECT_EQ(inside(find("theme_dark"), "theme_caption")->property("text").toString(),
              text("Тёмная", "Dark"));
    EXPECT_EQ(find("certificate_label")->property("text").toString(),
              text("Выбранный сертификат", "Selected certificate"));
    EXPECT_EQ(window()->title(), text("Настройки", "Settings"));
    EXPECT_EQ(find("export_logs_button")->property("tooltip").toString(),
              text("Экспортировать логи", "Export logs"));
}

// The looks supply the language and appearance that `GetParam()` returns, so the expected texts
// and colours follow each run.
INSTANTIATE_TEST_SUITE_P(Looks, SettingsForm, ::testing::ValuesIn(settings_test::all_looks),
                         settings_test::look_name);

}  // namespace
