// The main window's after-creation state, the order in which its change handlers act when the
// message box closes, and its two timers on the stepped clock: each runs exactly while its
// condition holds, a new interval restarts it, the same interval leaves it alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMetaObject>

#include "main_window_input_support.h"

using main_window_test::MainWindowInput;
using Zorv::UI::MessageBoxType;

namespace {

class MainWindowHandlers : public MainWindowInput {
protected:
    void TearDown() override {
        QObject::disconnect(recording_);
        MainWindowInput::TearDown();
    }

    QObject* timer(const char* name) const { return window()->findChild<QObject*>(name); }
    bool running(const char* name) const { return timer(name)->property("running").toBool(); }
    int interval(const char* name) const { return timer(name)->property("interval").toInt(); }

    // From now on, every item that takes the keyboard focus (once while it keeps it), and every
    // dismissal, in order.
    void record() {
        log.clear();
        recording_ = QObject::connect(window(), &QQuickWindow::activeFocusItemChanged, [this] {
            QQuickItem* item = window()->activeFocusItem();
            const std::string name = item ? item->objectName().toStdString() : "none";
            if (log.empty() || log.back() != name) {
                log.push_back(name);
            }
        });
        ui->on_captive_dismissed([this] { log.push_back("captive_dismissed"); });
    }

    std::vector<std::string> log;

private:
    QMetaObject::Connection recording_;
};

// Created: the focus on the window's key scope, no tooltip asked for, both timers idle, the
// intervals at 200 and 150 ms.
TEST_F(MainWindowHandlers, AfterCreationTheFocusRestsAndNothingRuns) {
    EXPECT_EQ(focus_owner(), "window_keys_focus");
    EXPECT_EQ(tooltip().show_count(), 0);
    EXPECT_FALSE(tooltip().pending());
    EXPECT_FALSE(tooltip().visible());
    EXPECT_FALSE(running("tooltip_timer"));
    EXPECT_FALSE(running("message_fade_timer"));
    EXPECT_EQ(window()->property("tooltip_delay").toInt(), 200);
    EXPECT_EQ(window()->property("fade_interval").toInt(), 150);
    EXPECT_EQ(interval("tooltip_timer"), 200);
    EXPECT_EQ(interval("message_fade_timer"), 150);
}

// The user closes the box over the push and the second factor with the box's button focused:
// the window's key scope takes the focus back, and with it the second factor's input, which the
// prompt then keeps; the button's key scope gives the focus up without moving it anywhere else;
// `captive_dismissed` comes last. Over no prompt the window's own focus item takes it.
TEST_F(MainWindowHandlers, ClosingTheBoxFocusesTheWindowThenThePromptThenReports) {
    ui->show_push("42", 30);
    ui->show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false);
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
    settle_all();
    key(Qt::Key_Tab);
    ASSERT_EQ(find("message_box")->property("focused_button").toInt(), 2);
    record();
    key(Qt::Key_Return);
    const std::vector<std::string> expected = {"password_input", "captive_dismissed"};
    EXPECT_EQ(log, expected);

    ui->close_second_factor();
    ui->close_push();
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
    settle_all();
    key(Qt::Key_Tab);
    record();
    key(Qt::Key_Escape);
    const std::vector<std::string> idle = {"window_keys_focus", "captive_dismissed"};
    EXPECT_EQ(log, idle);
}

// A fade ends in the same sequence, 150 ms later, without a dismissal.
TEST_F(MainWindowHandlers, AFadedBoxReturnsTheFocusTheSameWay) {
    ui->show_csat();
    ui->show_push("42", 30);
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
    settle_all();
    record();
    ui->close_captive_message(true);
    settle_all();
    EXPECT_TRUE(running("message_fade_timer"));
    step(140);
    EXPECT_TRUE(log.empty());
    step(20);
    const std::vector<std::string> expected = {"push_keys"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(running("message_fade_timer"));
}

TEST_F(MainWindowHandlers, TheTooltipTimerRunsWhilePendingAndRestartsOnANewDelayOnly) {
    QTest::mouseMove(window(), settings_centre());
    settle_all();
    EXPECT_TRUE(running("tooltip_timer"));
    step(100);
    // The same delay again: the timer goes on and reveals 200 ms after the start.
    window()->setProperty("tooltip_delay", 200);
    step(110);
    EXPECT_TRUE(tooltip().visible());
    EXPECT_FALSE(running("tooltip_timer"));

    // Leaving before the reveal stops it.
    QTest::mouseMove(window(), QPoint(200, 300));
    QTest::mouseMove(window(), settings_centre());
    settle_all();
    EXPECT_TRUE(running("tooltip_timer"));
    QTest::mouseMove(window(), QPoint(200, 300));
    settle_all();
    EXPECT_FALSE(running("tooltip_timer"));

    // A new delay while pending: the timer starts again with it.
    QTest::mouseMove(window(), settings_centre());
    settle_all();
    step(100);
    window()->setProperty("tooltip_delay", 300);
    settle_all();
    EXPECT_EQ(interval("tooltip_timer"), 300);
    step(250);
    EXPECT_FALSE(tooltip().visible());
    step(60);
    EXPECT_TRUE(tooltip().visible());

    // A new delay while nothing is pending starts nothing; the next hover waits for it.
    QTest::mouseMove(window(), QPoint(200, 300));
    settle_all();
    window()->setProperty("tooltip_delay", 100);
    settle_all();
    EXPECT_FALSE(running("tooltip_timer"));
    QTest::mouseMove(window(), settings_centre());
    settle_all();
    step(90);
    EXPECT_FALSE(tooltip().visible());
    step(20);
    EXPECT_TRUE(tooltip().visible());
}

TEST_F(MainWindowHandlers, TheFadeTimerRunsWhileFadingAndRestartsOnANewIntervalOnly) {
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
    settle_all();
    // Not fading: a new interval starts nothing.
    window()->setProperty("fade_interval", 150);
    settle_all();
    EXPECT_FALSE(running("message_fade_timer"));

    ui->close_captive_message(true);
    settle_all();
    step(100);
    window()->setProperty("fade_interval", 150);
    step(60);
    EXPECT_FALSE(root_flag("message_box_shown"));

    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
    settle_all();
    ui->close_captive_message(true);
    settle_all();
    step(100);
    window()->setProperty("fade_interval", 300);
    settle_all();
    EXPECT_EQ(interval("message_fade_timer"), 300);
    step(250);
    EXPECT_TRUE(root_flag("message_box_shown"));
    EXPECT_TRUE(root_flag("message_box_fading"));
    step(60);
    EXPECT_FALSE(root_flag("message_box_shown"));
    EXPECT_FALSE(running("message_fade_timer"));
    EXPECT_EQ(dismissals, 0);
}

}  // namespace
