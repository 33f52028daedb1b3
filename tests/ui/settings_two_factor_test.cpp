// The two-factor rows of the settings form: made and dropped with `app_mode`, the three option
// buttons' places, looks by `auth_method`, `enabled` and `connection_active`, and a click that
// writes the method (notifying only on a change) and then reports it.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "settings_sections_support.h"

using sections_test::Sections;

namespace {

// Fixture that starts every case in a mode where the two-factor rows exist. It finds items by
// object name on each call and keeps no pointer, so a lookup after a mode change reflects the form
// as it then is.
class TwoFactor : public Sections {
protected:
    void SetUp() override {
        // The base set-up goes first, as the mode write needs a form to act on; with app_mode 0
        // options() would find nothing.
        Sections::SetUp();
        set("app_mode", 1);
    }
    QQuickItem* options() const { return find("two_factor_options"); }
    // Methods count from 1 and the array from 0, so method 2 reads names[1], the token button.
    // Only 1 to 3 may be passed: 0 and 4 occur as auth_method values below but would index outside
    // the array.
    QQuickItem* option(int method) const {
        static const char* const names[] = {"two_factor_otp", "two_factor_token",
                                            "two_factor_push"};
        return inside(options(), names[method - 1]);
    }
    // The three buttons give their captions the same object name, so the search starts from one
    // button and not from the window.
    static QQuickItem* caption(QQuickItem* button) {
        return inside(button, "two_factor_caption");
    }
};

TEST_P(TwoFactor, ExistsOnlyWhileTheModeIsNotZero) {
    QQuickItem* separator = find("two_factor_separator");
    ASSERT_TRUE(separator);
    // A row of no height across the form, its line just above it.
    EXPECT_EQ(separator->height(), 0);
    EXPECT_EQ(separator->width(), find("form_grid")->width());
    EXPECT_TRUE(ui_test::near(pixel(separator, QPointF(100, -0.75)), theme("separator"), 4));
    // The block's row: 40 high, the label filling its cell, its help button centred in it.
    QQuickItem* label = find("two_factor_label");
    EXPECT_EQ(label->height(), 40);
    EXPECT_EQ(inside(label, "settings_label_button")->y(), 8);
    EXPECT_EQ(place(options(), label).top(), 0);
    EXPECT_TRUE(find("two_factor_label"));
    ASSERT_TRUE(options());
    set("app_mode", 0);
    // Looked up again by name: the pointers taken above belong to the dropped rows and must not be
    // used after the mode change.
    EXPECT_FALSE(find("two_factor_separator"));
    EXPECT_FALSE(find("two_factor_label"));
    EXPECT_FALSE(find("two_factor_options"));
}

// The row adds up to its cell: 80 + 8 + 84 + 8 + 80 = 260. A button's x is the previous x plus
// that button's width plus a gap of 8, as in 88 + 84 + 8 = 180.
TEST_P(TwoFactor, ThreeButtonsAt0_88And180OfA260Cell) {
    ASSERT_TRUE(options());
    EXPECT_EQ(options()->width(), 260);
    EXPECT_EQ(options()->height(), 40);
    const struct {
        int method;
        qreal x;
        qreal width;
        // The button's width less 16 on either side: 84 - 32 = 52.
        qreal caption_width;
        const char* russian;
        const char* english;
    } buttons[] = {{1, 0, 80, 48, "OTP", "OTP"},
                   {2, 88, 84, 52, "Токен", "Token"},
                   {3, 180, 80, 48, "PUSH", "PUSH"}};
    for (const auto& b : buttons) {
        QQuickItem* button = option(b.method);
        const QRectF area = place(button, options());
        EXPECT_EQ(area, QRectF(b.x, 0, b.width, 40)) << b.method;
        QQuickItem* text = caption(button);
        EXPECT_EQ(place(text, button), QRectF(16, 10, b.caption_width, 20)) << b.method;
        // The local variable hides the fixture's text(), hence this->.
        EXPECT_EQ(text->property("text").toString(), this->text(b.russian, b.english));
        EXPECT_EQ(text->property("elide").toInt(), Qt::ElideRight);
        // The hidden copy: never drawn, its full natural width, centred in the button.
        QQuickItem* copy = inside(button, "two_factor_caption_copy");
        EXPECT_FALSE(copy->isVisible());
        EXPECT_EQ(copy->width(), copy->implicitWidth());
        // The copy is not held to the caption's 48 or 52: one 50 wide in the 84 button sits at (84
        // - 50) / 2 = 17, and one wider than its button gets a negative x.
        EXPECT_EQ(copy->x(), (b.width - copy->width()) / 2);
        EXPECT_EQ(copy->property("text").toString(), text->property("text").toString());
    }
}

// Each method from 0 to 4 with each enabled state: selected look, enable rule, colours.
TEST_P(TwoFactor, LooksFollowTheMethodAndTheEnableRule) {
    // Methods 0 and 4 match no button, so all three must then look unselected.
    for (int method = 0; method <= 4; ++method) {
        for (bool enabled : {true, false}) {
            for (bool connected : {false, true}) {
                set("auth_method", method);
                set("enabled", enabled);
                set("connection_active", connected);
                const bool usable = enabled && !connected;
                for (int n = 1; n <= 3; ++n) {
                    QQuickItem* button = option(n);
                    const bool selected = n == method;
                    const std::string where = std::to_string(method) + " " +
                                              std::to_string(enabled) + " " +
                                              std::to_string(connected) + " button " +
                                              std::to_string(n);
                    // The border is a grouped property that reaches C++ as an object of its own,
                    // so its width and colour are read from that object.
                    EXPECT_EQ(button->property("border").value<QObject*>()
                                  ->property("width").toReal(),
                              selected ? 2 : 1) << where;
                    EXPECT_EQ(button->property("border").value<QObject*>()
                                  ->property("color").value<QColor>(),
                              theme(selected ? "button_selected_border" : "button_border"))
                        << where;
                    EXPECT_EQ(button->property("color").value<QColor>(),
                              selected ? theme("button_selected") : QColor(Qt::transparent))
                        << where;
                    EXPECT_EQ(caption(button)->property("color").value<QColor>(),
                              theme(selected ? "text_primary" : "text_secondary")) << where;
                    // Half opacity comes from the enable rule alone: a selected button that cannot
                    // be used keeps its 2-wide border and selected fill and is only dimmed.
                    EXPECT_EQ(button->opacity(), usable ? 1 : 0.5) << where;
                    QQuickItem* area = inside(button, "two_factor_area");
                    EXPECT_EQ(area->isEnabled(), usable) << where;
                    EXPECT_EQ(area->property("cursorShape").toInt(),
                              usable ? Qt::PointingHandCursor : Qt::ArrowCursor) << where;
                }
            }
        }
    }
}

TEST_P(TwoFactor, AClickWritesTheMethodThenReportsItAlsoWhenSelectedAlready) {
    set("auth_method", 1);
    QSignalSpy changed(&ui->members(), &Zorv::UI::WndSettingsLayoutBridge::auth_method_changed);
    std::vector<std::pair<int, int>> reported;  // (reported method, auth_method at that time)
    // The handler reads auth_method while the signal is being delivered, so each pair shows the
    // order: {2, 2} when the write came first, {2, 1} if the report had.
    QObject::connect(&ui->members(), &Zorv::UI::WndSettingsLayoutBridge::auth_method_selected,
                     [&](int method) { reported.push_back({method, get("auth_method").toInt()}); });
    click(option(2));
    EXPECT_EQ(get("auth_method").toInt(), 2);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::make_pair(2, 2));
    EXPECT_EQ(inside(option(2), "two_factor_caption")->property("color").value<QColor>(),
              theme("text_primary"));
    EXPECT_EQ(inside(option(1), "two_factor_caption")->property("color").value<QColor>(),
              theme("text_secondary"));

    // Again on the selected option: reported, nothing notified.
    click(option(2));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1], std::make_pair(2, 2));

    // A host write moves the selection and reports nothing.
    set("auth_method", 3);
    EXPECT_EQ(option(3)->property("border").value<QObject*>()->property("width").toReal(), 2);
    EXPECT_EQ(reported.size(), 2u);

    // Disabled buttons take no click.
    for (const char* flag : {"enabled", "connection_active"}) {
        set("enabled", true);
        set("connection_active", false);
        set(flag, std::string(flag) != "enabled");
        // The write above passes false for "enabled" and true for "connection_active", and both
        // flags are reset before it, so each pass has one single reason for the click to be
        // refused.
        click(option(1));
        EXPECT_EQ(get("auth_method").toInt(), 3) << flag;
        EXPECT_EQ(reported.size(), 2u) << flag;
    }
}

TEST_P(TwoFactor, HoverAndPressOverTheSelectedLookKeepingBorderAndCaption) {
    set("auth_method", 2);
    QQuickItem* button = option(2);
    hover(button);
    settle();
    EXPECT_EQ(button->property("color").value<QColor>(), theme("button_hover"));
    // x 6 lies between the 2-wide border and the caption that starts at 16, so this pixel is plain
    // fill.
    EXPECT_TRUE(ui_test::near(pixel(button, QPointF(6, 20)), theme("button_hover"), 4));
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, chrome_test::centre(button));
    settle();
    EXPECT_EQ(button->property("color").value<QColor>(), theme("button_pressed"));
    EXPECT_EQ(button->property("border").value<QObject*>()->property("width").toReal(), 2);
    EXPECT_EQ(caption(button)->property("color").value<QColor>(), theme("text_primary"));
    // The release completes a click on the method already selected, so the selection stays. The
    // pointer must then leave, or the fill would still be the hover colour.
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, chrome_test::centre(button));
    leave();
    settle();
    EXPECT_EQ(button->property("color").value<QColor>(), theme("button_selected"));

    // The appearance recolours without making anything anew.
    ui_test::theme().set_light(!light());
    // The same pointer shows that the button was recoloured in place, not rebuilt.
    EXPECT_EQ(option(2), button);
    EXPECT_EQ(button->property("color").value<QColor>(), theme("button_selected"));
    EXPECT_EQ(caption(button)->property("color").value<QColor>(), theme("text_primary"));
}

// The help button follows `enabled` alone: a connection leaves it working.
TEST_P(TwoFactor, TheHelpButtonFollowsEnabledAlone) {
    ui_test::SteppedClock clock;
    set("connection_active", true);
    QQuickItem* square = inside(find("two_factor_label"), "settings_label_button");
    EXPECT_EQ(square->opacity(), 1);
    hover(square);
    click(square);
    EXPECT_TRUE(tooltip()->visible());
    leave();
    set("connection_active", false);
    set("enabled", false);
    // The connection is off again by now, so enabled is the only cause of the dimming.
    EXPECT_EQ(square->opacity(), 0.5);
    hover(square);
    click(square);
    EXPECT_FALSE(tooltip()->visible());
}

TEST_P(TwoFactor, TheLanguageRetranslatesTheTokenCaption) {
    QQuickItem* token = caption(option(2));
    switch_language(1 - GetParam().language);
    // text() follows the case's parameter, which the switch does not change, so the choice is
    // reversed here: an English case, language 1, switches to 1 - 1 = 0 and expects the Russian
    // word.
    EXPECT_EQ(token->property("text").toString(),
              QString::fromUtf8(GetParam().language ? "Токен" : "Token"));
}

INSTANTIATE_TEST_SUITE_P(Looks, TwoFactor, ::testing::ValuesIn(settings_test::all_looks),
                         sections_test::look_name);

}  // namespace
