// The window base: the tooltip layer (a delayed tooltip revealed after 200 ms, placed by the
// windows' rule, drawn between the content and the message box), the message box's overlay
// corners, and what the facade base gives a window.
#include <gtest/gtest.h>

#include "chrome_test_support.h"
#include "views/tooltip_placement.h"
#include "views/tooltip_state.h"

using chrome_test::ChromeWindow;
using Zorv::UI::MessageBoxType;
using Zorv::UI::TooltipState;

namespace {

class WindowApp : public ChromeWindow {
protected:
    TooltipState* tooltip() const { return TooltipState::of(window()); }
    QQuickItem* control() const { return find("tooltip_control"); }
};

TEST_F(WindowApp, ADelayedTooltipShowsAfter200MillisecondsNotRestartedByASecond) {
    ui_test::SteppedClock clock;
    QTest::mouseMove(window(), centre(control()));
    ASSERT_TRUE(tooltip()->pending());
    clock.step(100);
    // A second request while one is pending does not restart the delay.
    tooltip()->show("Hint", 40, 68, 88, true);
    clock.step(99);
    EXPECT_FALSE(tooltip()->visible());
    EXPECT_FALSE(find("tooltip_layer")->isVisible());
    clock.step(1);
    EXPECT_TRUE(tooltip()->visible());
    EXPECT_FALSE(tooltip()->pending());
    EXPECT_TRUE(find("tooltip_layer")->isVisible());
    EXPECT_EQ(find("tooltip_bubble")->property("text").toString(), "Hint");


    // The first control's leave hides nothing: the tooltip is the second request's.
    QTest::mouseMove(window(), QPoint(300, 300));
    EXPECT_TRUE(tooltip()->visible());
}

TEST_F(WindowApp, TheBubbleIsPlacedByTheWindowsRule) {
    const struct {
        int width;
        int height;
        double anchor_x;
        double top;
        double bottom;
    } cases[] = {{440, 400, 40, 68, 88}, {440, 400, 430, 360, 380}, {200, 120, 20, 60, 80}};
    QQuickItem* bubble = find("tooltip_bubble");
    for (const auto& c : cases) {
        resize(c.width, c.height);
        tooltip()->show("A hint long enough to wrap in a narrow window, two lines or more",
                        c.anchor_x, c.top, c.bottom, false);
        settle();
        const auto expected = Zorv::UI::TooltipPlacement::compute(
            c.width, c.height, c.anchor_x, c.top, c.bottom, bubble->width(), bubble->height());
        EXPECT_EQ(bubble->x(), expected.x) << c.width << " " << c.anchor_x;
        EXPECT_EQ(bubble->y(), expected.y) << c.width << " " << c.anchor_x;
        EXPECT_EQ(bubble->property("above").toBool(), expected.above);
        EXPECT_EQ(bubble->property("arrow_x").toDouble(), expected.arrow_x);
        EXPECT_EQ(bubble->property("max_text_width").toDouble(), expected.max_text_width);
        tooltip()->dismiss();
    }
}

// Drawn over the content and under the message box.
TEST_F(WindowApp, TheTooltipLayerLiesBetweenTheContentAndTheMessageBox) {
    const QList<QQuickItem*> layers = window()->contentItem()->childItems();
    const auto index = [&](const char* name) { return layers.indexOf(find(name)); };
    EXPECT_LT(index("window_keys"), index("tooltip_layer"));
    EXPECT_LT(index("tooltip_layer"), index("message_box"));
    EXPECT_EQ(index("message_box"), layers.size() - 1);
}

TEST_F(WindowApp, ShowingTheMessageBoxDismissesTheTooltip) {
    ui_test::SteppedClock clock;
    for (bool delayed : {true, false}) {
        tooltip()->show("Hint", 40, 68, 88, delayed);
        ui->show_message_box("X", "OK", true, MessageBoxType::plain, "", "T");
        EXPECT_FALSE(tooltip()->visible());
        EXPECT_FALSE(tooltip()->pending());
        clock.step(250);
        EXPECT_FALSE(tooltip()->visible());
        ui->close_message_box();
    }
    tooltip()->show("Hint", 40, 68, 88, false);
    ui->show_diagnostic_message("X", "DIAG", "Cap", "OK", "T");
    EXPECT_FALSE(tooltip()->visible());
}

TEST_F(WindowApp, TheOverlayCornersFollowTheSquareFrame) {
    ui_test::theme().set_light(true);
    EXPECT_FALSE(ui->get_square_frame());
    ui->show_message_box("X", "OK", true, MessageBoxType::plain, "", "T");
    settle();
    const QColor background = ui_test::theme().get_window_background();
    // The bottom-left corner pixel: the window shows through a rounded overlay.
    const QPoint corner(0, int(400 * scale()) - 1);
    EXPECT_TRUE(ui_test::near(window()->grabWindow().pixelColor(corner), background, 1));
    EXPECT_EQ(find("message_overlay")->property("radius").toReal(), 12);
    ui->set_square_frame(true);
    EXPECT_TRUE(ui->get_square_frame());
    EXPECT_EQ(find("message_overlay")->property("radius").toReal(), 0);
    EXPECT_FALSE(ui_test::near(window()->grabWindow().pixelColor(corner), background, 8));
}

TEST_F(WindowApp, TheFacadeReachesTheBoxUnderBothWindowsNames) {
    EXPECT_TRUE(ui->get_message_button_enabled());
    int main_dismissed = 0;
    int settings_clicked = 0;
    ui->on_captive_dismissed([&] { ++main_dismissed; });
    ui->invoke_captive_dismissed();
    ui->on_message_button_clicked([&] { ++settings_clicked; });
    ui->invoke_message_button_clicked();
    EXPECT_EQ(main_dismissed, 1);
    EXPECT_EQ(settings_clicked, 1);

    // `show` overwrites message_button_enabled; the box's value is the property's.
    ui->show_message_box("X", "Открыть", false, MessageBoxType::plain, "", "T");
    EXPECT_FALSE(ui->get_message_button_enabled());
    EXPECT_TRUE(box()->property("shown").toBool());
    EXPECT_FALSE(window()->property("controls_enabled").toBool());
    ui->set_message_button_enabled(true);
    EXPECT_TRUE(box()->property("button_enabled").toBool());
    ui->close_message_box();
    EXPECT_FALSE(box()->property("shown").toBool());
    EXPECT_TRUE(window()->property("controls_enabled").toBool());
    EXPECT_TRUE(find("window_keys")->hasActiveFocus());
    EXPECT_EQ(ui->counters().focus_returns, 1);
    EXPECT_EQ(settings_clicked, 1);  // closing by the host is no dismissal

    int minimized = 0;
    ui->on_minimize_clicked([&] { ++minimized; });
    ui->invoke_minimize_clicked();
    EXPECT_EQ(minimized, 1);
}

TEST_F(WindowApp, TheWindowIsFramelessWithTheThemesBackground) {
    EXPECT_TRUE(window()->flags().testFlag(Qt::FramelessWindowHint));
    for (bool light : {true, false}) {
        ui_test::theme().set_light(light);
        EXPECT_TRUE(ui_test::near(pixel(QPointF(100, 200)),
                                  ui_test::theme().get_window_background(), 1));
    }
}

}  // namespace
