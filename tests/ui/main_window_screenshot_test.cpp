// Pictures of the main window in each appearance, both languages side by side in rows:
// disconnected, connected with its timer, the push prompt over it and a message box; then the
// settings tooltip and focus ring, the box with its button focused, the second-factor and the
// rating prompts. Checked by colours and that the texts fit, never as a whole.
#include <gtest/gtest.h>

#include <functional>

#include "main_window_test_support.h"
#include "views/tooltip_state.h"

using main_window_test::MainWindowBase;
using settings_test::Look;
using Zorv::UI::ConnectionStatusData;
using Zorv::UI::MessageBoxType;

namespace {

// Puts the main window through its states in the light or the dark appearance and takes a picture
// of each. Both tests open a fresh window per language through MainWindowBase, drive it with the
// `ui` setters, settle so that a change is drawn, check sampled pixels and text widths, and append
// a grab to one list. That list outlives the windows and is saved as a sheet after the last
// language. The bool parameter is the light flag of the Look and also picks the expected
// background and the sheet's name.
class MainWindowScreenshot : public ::testing::TestWithParam<bool>, public MainWindowBase {
protected:
    void TearDown() override { close(); }

    // Whether the named text shows whole.
    bool fits(const char* name) const {
        // The implicit width is what the text would need unclipped. Half a pixel is allowed for
        // fractional text metrics: in an item 100 wide, 100.4 fits and 100.6 does not. A missing
        // item counts as not fitting.
        QQuickItem* item = find(name);
        return item && item->property("implicitWidth").toReal() <= item->width() + 0.5;
    }
};

TEST_P(MainWindowScreenshot, DisconnectedConnectedPushAndBox) {
    const bool light = GetParam();
    QList<QImage> tiles;
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        // Language 0 is Russian and 1 English; text() picks its string by the same number.
        open({light, language});
        ui->set_profiles({"Главный офис", "Склад"});
        ui->set_profile_index(0);
        const ConnectionStatusData disconnected{"Отключено", "Disconnected", QColor("#95919D"),
                                                QColor("#95919D")};
        const ConnectionStatusData connected{"Подключено", "Connected", QColor("#30C070"),
                                             QColor("#208050")};
        ui->set_status_info(disconnected);
        settle();
        // The same logical point is sampled before and after the push prompt, so the plain
        // background has to match exactly here for the later inequality to mean anything.
        const QColor background(light ? "#F9F6FF" : "#27252D");
        EXPECT_EQ(pixel({30, 300}), background);
        EXPECT_TRUE(fits("chooser_caption"));
        EXPECT_TRUE(fits("feedback_link"));
        tiles.append(window()->grabWindow());

        ui->set_status(Zorv::UI::ConnectionStatus::Connected);
        ui->set_status_info(connected);
        // The label shows the difference of the two values: 3 723 000 - 1 000 = 3 722 000 ms, that
        // is 3722 s or 1 h 2 min 2 s.
        ui->set_connection_time(1000, 3'723'000);
        settle();
        EXPECT_EQ(find("connection_time")->property("text").toString(), "01:02:02");
        EXPECT_TRUE(fits("connection_time"));
        EXPECT_LE(find("status_line")->width(), 148);
        tiles.append(window()->grabWindow());

        ui->show_push("42", 30);
        settle();
        EXPECT_NE(pixel({30, 300}), background);
        tiles.append(window()->grabWindow());
        // Closed before the box opens, so that the next tile shows the box without the prompt.
        ui->close_push();

        ui->show_message_box(text("Не удалось подключиться к шлюзу.", "Could not reach the gateway."),
                             text("Закрыть", "Close"), true, MessageBoxType::detailed, "01-0042-0",
                             text("Ошибка подключения", "Connection error"));
        settle();
        tiles.append(window()->grabWindow());
        close();
    }
    // Eight tiles by now, four for each language, all grabbed at the pixel ratio of the first.
    ASSERT_TRUE(ui_test::save_sheet(tiles, light ? QColor("#FFFFFF") : QColor("#000000"),
                                    light ? "m1-light" : "m1-dark",
                                    tiles.first().devicePixelRatio()));
}

TEST_P(MainWindowScreenshot, TooltipRingFocusedBoxAndPrompts) {
    const bool light = GetParam();
    // Time is stepped by hand, so the tooltip's delay passes with step(250) and not by waiting.
    ui_test::SteppedClock clock;
    QList<QImage> tiles;
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        open({light, language});
        ui->set_profiles({"Главный офис"});
        ui->set_profile_index(0);
        const QColor background(light ? "#F9F6FF" : "#27252D");

        // The pointer rests on the settings button, which also has the keyboard focus.
        QQuickItem* area = find("settings_area");
        // The Tab reason makes this count as keyboard focus, which the ring expected below stands
        // for.
        find("settings_keys")->forceActiveFocus(Qt::TabFocusReason);
        QTest::mouseMove(window(), chrome_test::centre(area));
        clock.step(250);
        settle();
        const auto& tooltip = *Zorv::UI::TooltipState::of(window());
        EXPECT_TRUE(tooltip.visible());
        EXPECT_EQ(tooltip.text(), text("Настройки", "Settings"));
        EXPECT_TRUE(find("settings_focus_ring")->isVisible());
        QQuickItem* bubble = find("tooltip_bubble");
        EXPECT_TRUE(bubble->isVisible());
        // Mapped to the scene, the bubble's right edge has to stay inside the 440 px wide window.
        EXPECT_LE(bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height())).right(),
                  440);
        tiles.append(window()->grabWindow());
        // The pointer leaves the button before the box opens, so that the tooltip is gone from the
        // next picture.
        QTest::mouseMove(window(), QPoint(200, 300));
        clock.step(16);

        ui->show_message_box(text("Не удалось подключиться к шлюзу.", "Could not reach the gateway."),
                             text("Закрыть", "Close"), true, MessageBoxType::plain, "",
                             text("Ошибка подключения", "Connection error"));
        settle();
        // In a plain box Backtab goes straight to the action button, number 2, as there is no copy
        // button to stop at.
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        settle();
        EXPECT_EQ(find("message_box")->property("focused_button").toInt(), 2);
        EXPECT_FALSE(tooltip.visible());
        tiles.append(window()->grabWindow());
        ui->close_captive_message(false);

        ui->show_second_factor(Zorv::UI::SecondFactorMode::OTP, {}, "anna", false);
        settle();
        EXPECT_NE(pixel({10, 300}), background);
        tiles.append(window()->grabWindow());
        ui->close_second_factor();

        ui->show_csat();
        settle();
        EXPECT_NE(pixel({10, 300}), background);
        tiles.append(window()->grabWindow());
        ui->close_csat();
        settle();
        // With both prompts closed the plain background is back, so neither has left anything
        // drawn over the window.
        EXPECT_EQ(pixel({30, 300}), background);
        close();
    }
    ASSERT_TRUE(ui_test::save_sheet(tiles, light ? QColor("#FFFFFF") : QColor("#000000"),
                                    light ? "m2-light" : "m2-dark",
                                    tiles.first().devicePixelRatio()));
}

// Bool() runs each test with false and true, and the names end in Dark and Light to match.
INSTANTIATE_TEST_SUITE_P(Looks, MainWindowScreenshot, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Light" : "Dark");
                         });

}  // namespace
