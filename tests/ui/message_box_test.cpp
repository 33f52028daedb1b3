// The message box of the large windows: what it copies, its panel's size, the title's height, the
// key rules, the fade, that nothing gets past it while shown, and its texts in both languages.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QGuiApplication>

#include "chrome_test_support.h"
#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "views/app_globals.h"

using chrome_test::ChromeWindow;
using Zorv::UI::MessageBoxType;

namespace {

// Exercises the message box through the calls a host makes and through real key, mouse, wheel and
// accessibility events, then reads back its properties, geometry, focus, clipboard and the
// window's counters. The fixture builds on ChromeWindow, counts dismissals through a callback and
// starts each test with an empty clipboard. Most tests open the box with show(), which settles
// before anything is measured or clicked; the fade test steps the clock by hand. A dismissal by
// the user and a close by the host are kept apart throughout: only the first may raise
// `dismissed`.
class MessageBox : public ChromeWindow {
protected:
    void SetUp() override {
        ChromeWindow::SetUp();
        ui->on_captive_dismissed([this] { ++dismissed; });
        QGuiApplication::clipboard()->clear();
    }

    // Searches beneath the message box only, so an item of the same name elsewhere in the window
    // is not picked up.
    QQuickItem* part(const char* name) const { return inside(find("message_box"), name); }
    bool shown() const { return box()->property("shown").toBool(); }
    // The box's own record: 0 for no button, 1 for the copy button, 2 for the action button. It
    // can differ from the real focus, which focus_name() reads.
    int focused_button() const { return box()->property("focused_button").toInt(); }
    // Empty both when nothing has the focus and when the focused item has no object name.
    QString focus_name() const {
        QQuickItem* focus = window()->activeFocusItem();
        return focus ? focus->objectName() : QString();
    }
    qreal panel_height() const { return part("message_panel")->height(); }

    // Title "T", text "X" and detail "D" are fixed, so the copy text and a one-line layout can be
    // predicted.
    void show(MessageBoxType::Value type, bool button_enabled, const QString& detail = "D") {
        ui->show_message_box("X", "Закрыть", button_enabled, type, detail, "T");
        settle();
    }

    // Raised by the callback set in SetUp; a test that sets another handler in its place sees it
    // stay 0.
    int dismissed = 0;
};

// Reaches the copy button in three ways, by mouse, by accessibility action and by Return, and
// expects the same joined text without the box closing.
TEST_F(MessageBox, CopyGivesDetailTitleTextAndTheDiagnosticText) {
    show(MessageBoxType::detailed, true);
    ASSERT_TRUE(part("message_copy_row")->isVisible());
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(part("message_copy_button")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "D\nT\nX");
    EXPECT_TRUE(shown());
    EXPECT_EQ(focus_name(), "message_keys");  // a click on the copy button moves no focus

    // A diagnostic text makes the copy row of a plain box and ends the copy text; with an empty
    // detail the text starts with a line feed.
    ui->show_diagnostic_message("X", "DIAG", "", "OK", "T");
    settle();
    ASSERT_TRUE(part("message_copy_row")->isVisible());
    // Cleared before each further way of copying, so a match cannot come from the text left by the
    // previous one.
    QGuiApplication::clipboard()->clear();
    QAccessibleInterface* copy =
        chrome_test::accessible(window(), QAccessible::Button, "Скопировать");
    ASSERT_TRUE(copy && copy->actionInterface());
    copy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\nT\nX\nDIAG");

    // Return on the focused copy button copies too.
    QGuiApplication::clipboard()->clear();
    // The first Tab moves from the box's key scope to the copy button. There Return copies,
    // whereas from the box's own scope it would dismiss the box.
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_EQ(focus_name(), "message_copy_keys");
    QTest::keyClick(window(), Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\nT\nX\nDIAG");
    EXPECT_TRUE(shown());
}

TEST_F(MessageBox, APlainPanelIs36PixelsShorter) {
    show(MessageBoxType::detailed, true);
    // Measured in the same window with the same texts, so the 36 px difference comes from the copy
    // row alone.
    const qreal detailed = panel_height();
    show(MessageBoxType::plain, true);
    EXPECT_FALSE(part("message_copy_row")->isVisible());
    EXPECT_EQ(panel_height(), detailed - 36);
    show(MessageBoxType::Value(7), true);  // any other value is plain
    EXPECT_EQ(panel_height(), detailed - 36);
    // The panel is centred; its parts stack as laid down: copy row, title, 12, text, 20, button.
    const QRect panel = ui_test::scene_rect(part("message_panel"));
    EXPECT_EQ(panel.center().y(), (400 - 1) / 2 + (panel.height() % 2 ? 0 : 0));
    const QRect title = ui_test::scene_rect(part("message_title"));
    const QRect text = ui_test::scene_rect(part("message_text"));
    const QRect button = ui_test::scene_rect(part("message_action_button"));
    EXPECT_EQ(title.top(), panel.top() + 16);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below it.
    // The last check compares two bottoms and needs no correction. With a one-line title of 24 px
    // the plain panel is 16 + 24 + 12 + 16 + 20 + 40 + 16 = 144 px high.
    EXPECT_EQ(text.top(), title.bottom() + 1 + 12);
    EXPECT_EQ(text.height(), 16);  // one line of 16 px
    EXPECT_EQ(button.top(), text.bottom() + 1 + 20);
    EXPECT_EQ(button.height(), 40);
    EXPECT_EQ(panel.bottom(), button.bottom() + 16);
}

TEST_F(MessageBox, PanelWidthFollowsTheWindowUpTo400) {
    show(MessageBoxType::detailed, true);
    // The panel leaves 16 px on either side until it reaches 400: 200 - 32 = 168, 431 - 32 = 399,
    // 432 - 32 = 400, and at 600 it stays 400. The pair 431 and 432 brackets the point where the
    // limit takes over.
    const struct {
        int window_width;
        int panel_width;
    } cases[] = {{200, 168}, {431, 399}, {432, 400}, {600, 400}};
    for (const auto& c : cases) {
        resize(c.window_width, 400);
        const QRect panel = ui_test::scene_rect(part("message_panel"));
        EXPECT_EQ(panel.width(), c.panel_width) << c.window_width;
        // A window of 431 gives (431 - 399) / 2 = 16, one of 600 gives (600 - 400) / 2 = 100.
        EXPECT_EQ(panel.left(), (c.window_width - c.panel_width) / 2) << c.window_width;
        EXPECT_EQ(part("message_action_button")->width(), c.panel_width - 32) << c.window_width;
        // The overlay has no such limit: it has to cover the whole window, or clicks beside the
        // panel would get through.
        EXPECT_EQ(ui_test::scene_rect(part("message_overlay")), QRect(0, 0, c.window_width, 400));
    }
}

TEST_F(MessageBox, TitleHeightIsWholeLinesOf24Point2045) {
    const struct {
        const char* title;
        int lines;
        int height;
    } cases[] = {
        {"Зорвлинк", 1, 24},
        {"Не удалось подключиться к серверу доступа", 2, 48},
        {"Не удалось подключиться к серверу доступа, потому что сертификат устарел", 3, 72},
    };
    for (const auto& c : cases) {
        ui->show_message_box("X", "OK", true, MessageBoxType::plain, "", c.title);
        settle();
        QQuickItem* title = part("message_title");
        // The line count is checked first, so a title that wraps differently can be told from a
        // wrong line height.
        EXPECT_EQ(title->property("lineCount").toInt(), c.lines) << c.title;
        EXPECT_EQ(title->height(), c.height) << c.title;
        // The product is rounded down: 24.2045 gives 24, 48.409 gives 48 and 72.6135 gives 72. The
        // three-line title matters most, as rounding to the nearest would give 73 there.
        EXPECT_EQ(title->height(), std::floor(c.lines * 24.2045));
    }
}

// Keys from the box's own key scope, the copy button's and the action button's.
TEST_F(MessageBox, KeyTable) {
    const Qt::Key tab = Qt::Key_Tab, backtab = Qt::Key_Backtab, ret = Qt::Key_Return,
                  esc = Qt::Key_Escape, space = Qt::Key_Space, letter = Qt::Key_A;
    // Each row opens the box, presses the keys of `before`, then `key`, and lists the state
    // expected afterwards. Tab and Backtab pass over a missing copy button and a disabled action
    // button: a plain box with a disabled button has nowhere to go and stays at 0. Return and
    // Escape dismiss only while the action button is enabled.
    const struct {
        MessageBoxType::Value type;
        bool enabled;
        std::vector<Qt::Key> before;  // moves the focus first
        Qt::Key key;
        int focused_button;
        // Empty in the rows that close the box, where the window's own key scope is checked
        // instead.
        const char* focus;  // object name of the focused element
        bool shown;
        int dismissed;
    } cases[] = {
        // From the box's own key scope.
        {MessageBoxType::detailed, true, {}, tab, 1, "message_copy_keys", true, 0},
        {MessageBoxType::plain, true, {}, tab, 2, "message_action_keys", true, 0},
        {MessageBoxType::plain, false, {}, tab, 0, "message_keys", true, 0},
        {MessageBoxType::detailed, false, {}, tab, 1, "message_copy_keys", true, 0},
        {MessageBoxType::detailed, true, {}, backtab, 2, "message_action_keys", true, 0},
        {MessageBoxType::detailed, false, {}, backtab, 1, "message_copy_keys", true, 0},
        {MessageBoxType::plain, false, {}, backtab, 0, "message_keys", true, 0},
        {MessageBoxType::detailed, true, {}, ret, 0, "", false, 1},
        {MessageBoxType::detailed, true, {}, esc, 0, "", false, 1},
        {MessageBoxType::detailed, false, {}, ret, 0, "message_keys", true, 0},
        {MessageBoxType::detailed, false, {}, esc, 0, "message_keys", true, 0},
        {MessageBoxType::detailed, true, {}, letter, 0, "message_keys", true, 0},
        {MessageBoxType::detailed, true, {}, space, 0, "message_keys", true, 0},
        // From the copy button.
        {MessageBoxType::detailed, true, {tab}, esc, 0, "", false, 1},
        {MessageBoxType::detailed, false, {tab}, esc, 1, "message_copy_keys", true, 0},
        {MessageBoxType::detailed, true, {tab}, tab, 2, "message_action_keys", true, 0},
        {MessageBoxType::detailed, false, {tab}, tab, 1, "message_copy_keys", true, 0},
        {MessageBoxType::detailed, true, {tab}, space, 1, "message_copy_keys", true, 0},
        {MessageBoxType::detailed, true, {tab}, letter, 1, "message_copy_keys", true, 0},
        // From the action button.
        {MessageBoxType::detailed, true, {backtab}, tab, 1, "message_copy_keys", true, 0},
        {MessageBoxType::plain, true, {tab}, tab, 2, "message_action_keys", true, 0},
        {MessageBoxType::plain, true, {tab}, ret, 0, "", false, 1},
        {MessageBoxType::plain, true, {tab}, space, 0, "", false, 1},
        {MessageBoxType::plain, true, {tab}, esc, 0, "", false, 1},
        {MessageBoxType::detailed, true, {backtab}, letter, 2, "message_action_keys", true, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row++);
        // Reset for each row, so the expected count covers that row alone.
        dismissed = 0;
        show(c.type, c.enabled);
        for (Qt::Key key : c.before) {
            QTest::keyClick(window(), key);
        }
        // The counter runs on through all rows, so it is compared with its value just before the
        // key. A key that closes the box must not reach the content either.
        const int keys_before = ui->counters().content_keys;
        QTest::keyClick(window(), c.key);
        EXPECT_EQ(focused_button(), c.focused_button);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(dismissed, c.dismissed);
        if (c.shown) {
            EXPECT_EQ(focus_name(), c.focus);
        } else {
            // Closed: the window's key scope has the focus again.
            EXPECT_TRUE(find("window_keys")->hasActiveFocus());
        }
        EXPECT_EQ(ui->counters().content_keys, keys_before);
        // Many rows leave the box open; closing it here lets the next row start from a hidden box
        // with no button focused.
        ui->close_message_box();
        settle();
    }
}

// Shows that the real focus moves when focused_button changes value, not whenever a key sets it.
TEST_F(MessageBox, FocusFollowsChangesOfFocusedButtonOnly) {
    show(MessageBoxType::detailed, true);
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_EQ(focus_name(), "message_copy_keys");
    // A click on the overlay gives the box's key scope the focus and keeps focused_button.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 390));
    EXPECT_EQ(focus_name(), "message_keys");
    EXPECT_EQ(focused_button(), 1);
    QTest::keyClick(window(), Qt::Key_Tab);  // sets 1 again: no change, no move
    EXPECT_EQ(focus_name(), "message_keys");
    // Backtab takes the record from 1 to 2. This is a real change, so the focus moves again and
    // the focus ring goes with it.
    QTest::keyClick(window(), Qt::Key_Backtab);
    EXPECT_EQ(focus_name(), "message_action_keys");
    EXPECT_TRUE(part("message_action_button")
                    ->findChild<QQuickItem*>("message_action_focus")
                    ->isVisible());
    EXPECT_FALSE(part("message_copy_focus")->isVisible());
}

TEST_F(MessageBox, FadeClosesAfter150MillisecondsWithoutDismissing) {
    // Created before the box is shown, so that the fade runs on stepped time and can be checked to
    // the millisecond.
    ui_test::SteppedClock clock;
    show(MessageBoxType::detailed, true);
    ui->fade_close_message_box();
    clock.step(75);
    EXPECT_TRUE(shown());
    // Halfway through, 75 of 150 ms, the opacity is about 1 - 75 / 150 = 0.5.
    EXPECT_NEAR(box()->property("opacity").toReal(), 0.5, 0.05);
    ui->fade_close_message_box();  // a second one changes nothing
    // 75 + 74 = 149 ms, one short of the end. Had the second call restarted the fade, the box
    // would still be shown after the next step.
    clock.step(74);
    EXPECT_TRUE(shown());
    clock.step(1);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(box()->property("fading").toBool());
    // A fade is the host's way to close the box, so the dismissal callback stays silent, but the
    // focus goes back to the window as after any other close.
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(find("window_keys")->hasActiveFocus());

    // On a hidden box it does nothing.
    ui->fade_close_message_box();
    EXPECT_FALSE(box()->property("fading").toBool());

    // show() cancels a fade: the opacity goes back to 1 and the box stays.
    show(MessageBoxType::detailed, true);
    clock.step(150, 2);
    ui->fade_close_message_box();
    // 100 of the 150 ms are over, so the fade is well under way when show() comes.
    clock.step(100);
    show(MessageBoxType::plain, true);
    // Time moves on so that a fade still running would get to hide the box.
    clock.step(16, 20);
    EXPECT_TRUE(shown());
    EXPECT_EQ(box()->property("opacity").toReal(), 1.0);

    // close() during a fade hides at once.
    ui->fade_close_message_box();
    clock.step(50);
    ui->close_message_box();
    // Checked without a step or a settle in between: the close takes effect within the call.
    EXPECT_FALSE(shown());
    EXPECT_FALSE(box()->property("fading").toBool());
}

TEST_F(MessageBox, WhileShownNothingReachesTheWindowBelow) {
    QQuickItem* content = find("content_area");
    // On the overlay just below the panel: the detailed panel, 144 + 36 = 180 px high and centred
    // in 400, ends at 290.
    const QPoint below(60, 300);
    QTest::mouseMove(window(), below - QPoint(10, 0));
    // Shows that the content does react to the pointer here when no box is open; without this the
    // later checks could pass for the wrong reason.
    ASSERT_TRUE(content->property("containsMouse").toBool());
    // The pointer leaves the window before the box opens, so the content's hover flag starts out
    // false.
    QTest::mouseMove(window(), QPoint(-1, -1));
    show(MessageBoxType::detailed, true);
    QTest::mouseMove(window(), below);
    QTest::mouseMove(window(), below + QPoint(5, 5));
    EXPECT_FALSE(content->property("containsMouse").toBool());
    EXPECT_EQ(window()->cursor().shape(), Qt::ArrowCursor);  // not the content's hand
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, below);
    QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, below);
    // A wheel turn of one notch, 120 units, built by hand and sent straight to the window.
    QWheelEvent wheel(QPointF(below), window()->mapToGlobal(QPointF(below)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window(), &wheel);
    // None of these keys closes the box. Return and Escape are left out because they would, and
    // the later check that it is still shown would fail.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Space, Qt::Key_Up, Qt::Key_Tab}) {
        QTest::keyClick(window(), key);
    }
    EXPECT_EQ(ui->counters().content_clicks, 0);
    EXPECT_EQ(ui->counters().content_wheels, 0);
    EXPECT_EQ(ui->counters().content_keys, 0);
    EXPECT_TRUE(shown());
    // The title bar's buttons are disabled while the box is shown.
    EXPECT_FALSE(bar_button("minimize_button")->isEnabled());
    EXPECT_FALSE(bar_button("close_button")->isEnabled());

    // Closed, the window has its keys, pointer and title bar back.
    ui->close_message_box();
    settle();
    // Closing gives the focus back exactly once.
    EXPECT_EQ(ui->counters().focus_returns, 1);
    // Not the point used before, so that the window gets a real move.
    QTest::mouseMove(window(), below + QPoint(10, 0));
    EXPECT_TRUE(content->property("containsMouse").toBool());
    // After the close the focus is on the window's key scope, so the content's key item has to be
    // given it before its counter can go up.
    find("content_keys")->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_A);
    EXPECT_EQ(ui->counters().content_keys, 1);
    EXPECT_TRUE(bar_button("close_button")->isEnabled());
}

// Opens the box with a diagnostic caption and line, then plainly, then with the line alone, and
// checks that nothing of an earlier call stays in the texts, the items or the height.
TEST_F(MessageBox, ShowDropsTheDiagnosticParts) {
    show(MessageBoxType::plain, true);
    const qreal plain = panel_height();
    ui->show_diagnostic_message("X", "DIAG", "Caption", "OK", "T");
    settle();
    EXPECT_TRUE(box()->property("button_enabled").toBool());
    EXPECT_EQ(box()->property("button_text").toString(), "OK");
    QQuickItem* caption = part("message_diagnostic_caption");
    QQuickItem* line = part("message_diagnostic_line");
    // The `item` property holds the loaded element, and is null while there is nothing to show.
    // The outer parts stay, so `caption` and `line` can be used again after the next show.
    ASSERT_TRUE(caption->property("item").value<QQuickItem*>());
    ASSERT_TRUE(line->property("item").value<QQuickItem*>());
    EXPECT_EQ(line->height(), 20);
    // The caption's one line, the line's 20 px and the copy row's 36 px.
    EXPECT_EQ(panel_height(), plain + caption->height() + 20 + 36);
    auto top = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); };
    EXPECT_EQ(top(line), top(caption) + caption->height());
    // The panel's 400 less 16 px on each side.
    EXPECT_EQ(line->width(), 368);
    // The line scrolls while the pointer rests on it, under the hand cursor; a click does nothing.
    QQuickItem* scrolled = inside(line, "message_diagnostic_text");
    ASSERT_TRUE(scrolled);
    EXPECT_FALSE(scrolled->property("scroll_enabled").toBool());
    QTest::mouseMove(window(), centre(line));
    EXPECT_TRUE(scrolled->property("scroll_enabled").toBool());
    EXPECT_EQ(window()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(line));
    EXPECT_TRUE(shown());
    EXPECT_EQ(dismissed, 0);

    // A plain show passes no diagnostic texts, so the earlier ones must be emptied and both
    // elements unloaded; otherwise the panel would not shrink back to its first height.
    show(MessageBoxType::plain, true);
    EXPECT_EQ(box()->property("diagnostic_text").toString(), "");
    EXPECT_EQ(box()->property("diagnostic_caption").toString(), "");
    EXPECT_FALSE(caption->property("item").value<QQuickItem*>());
    EXPECT_FALSE(line->property("item").value<QQuickItem*>());
    EXPECT_EQ(panel_height(), plain);

    // Without a caption, the line stands right under the text.
    ui->show_diagnostic_message("X", "DIAG", "", "OK", "T");
    settle();
    EXPECT_FALSE(caption->property("item").value<QQuickItem*>());
    EXPECT_EQ(top(line), top(part("message_text")) + part("message_text")->height());
}

// Tries the disabled button by colour, cursor, click and accessibility action, then enables it
// while the box is open and expects the same action to dismiss.
TEST_F(MessageBox, ADisabledButtonNeitherLooksNorActsEnabled) {
    ui->show_message_box("X", "Открыть", false, MessageBoxType::plain, "", "T");
    settle();
    for (bool light : {true, false}) {
        // The appearance is switched with the box open, so the colours have to follow the theme
        // without another show.
        ui_test::theme().set_light(light);
        EXPECT_EQ(part("message_action_button")->property("color").value<QColor>(),
                  ui_test::theme().get_primary_disabled());
        EXPECT_EQ(part("message_action_caption")->property("color").value<QColor>(),
                  ui_test::theme().get_primary_disabled_text());
    }
    const QPoint button = centre(part("message_action_button"));
    QTest::mouseMove(window(), button);
    EXPECT_EQ(window()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, button);
    QAccessibleInterface* action = chrome_test::accessible(window(), QAccessible::Button, "Открыть");
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->state().disabled);
    // An accessibility press does not go through the mouse, so it needs its own check that a
    // disabled button ignores it.
    action->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(shown());
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(ui->get_message_button_enabled());

    // The host may enable it under the settings window's name.
    ui->set_message_button_enabled(true);
    EXPECT_TRUE(box()->property("button_enabled").toBool());
    // The interface was obtained while the button was disabled; its state is read anew and has to
    // follow the change.
    EXPECT_FALSE(action->state().disabled);
    // One pixel further, so that a new move event brings the cursor up to date.
    QTest::mouseMove(window(), button + QPoint(1, 0));
    EXPECT_EQ(window()->cursor().shape(), Qt::PointingHandCursor);
    action->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(shown());
    EXPECT_EQ(dismissed, 1);
}

// Follows one click through the normal, hover and pressed colours. Press and release are sent
// apart so that the pressed colour can be read in between, and the box closes on the release.
TEST_F(MessageBox, ActionButtonClickDismissesAndTheWindowPassesItOn) {
    int clicked = 0;
    ui->on_message_button_clicked([&] { ++clicked; });  // replaces captive_dismissed's handler
    show(MessageBoxType::detailed, true);
    for (bool light : {true, false}) {
        ui_test::theme().set_light(light);
        EXPECT_EQ(part("message_action_button")->property("color").value<QColor>(),
                  ui_test::theme().get_primary());
    }
    const QPoint button = centre(part("message_action_button"));
    QTest::mouseMove(window(), button);
    EXPECT_EQ(part("message_action_button")->property("color").value<QColor>(),
              ui_test::theme().get_primary_hover());
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_EQ(part("message_action_button")->property("color").value<QColor>(),
              ui_test::theme().get_primary_pressed());
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_FALSE(shown());
    EXPECT_EQ(clicked, 1);
    // The new handler took the place of the fixture's, so the same dismissal counts in `clicked`
    // alone.
    EXPECT_EQ(dismissed, 0);
}

// Passes markup in every text and checks that each element is set to plain text, so tags are shown
// as typed and an image tag loads nothing.
TEST_F(MessageBox, TextsAreShownLiterally) {
    ui->show_message_box("<b>x</b>", "<i>b</i>", true, MessageBoxType::detailed, "<u>d</u>",
                         "<img src=\"t.png\">");
    settle();
    for (const char* name : {"message_title", "message_text", "message_detail",
                             "message_action_caption"}) {
        EXPECT_EQ(part(name)->property("textFormat").toInt(), Qt::PlainText) << name;
    }
    ui->show_diagnostic_message("X", "<b>diag</b>", "<b>cap</b>", "OK", "T");
    settle();
    // The caption's text belongs to the loaded element and not to the part around it, so it is
    // reached through `item`.
    QQuickItem* caption = part("message_diagnostic_caption")->property("item").value<QQuickItem*>();
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->property("textFormat").toInt(), Qt::PlainText);
}

// Reads the defaults before any show call, then switches the language with the box open.
TEST_F(MessageBox, DefaultsLabelsAndAccessibleNamesInBothLanguages) {
    TinyTranslator translator;
    SetLanguageID(0);
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(box()->property("title").toString(), "Зорвлинк");
    EXPECT_EQ(box()->property("button_text").toString(), "Закрыть");
    EXPECT_EQ(box()->property("type").toInt(), 0);
    EXPECT_TRUE(box()->property("button_enabled").toBool());
    EXPECT_FALSE(shown());
    EXPECT_EQ(focused_button(), 0);
    // Opened by setting properties, because show() would put its own title and button text in
    // place of the defaults under test. Type 1 brings the copy row and the detail that check()
    // looks for.
    box()->setProperty("type", 1);
    box()->setProperty("detail", "01-0001-0");
    box()->setProperty("shown", true);
    settle();
    // Compares the properties and also the names given to assistive technologies, so a text that
    // is translated on screen but not for a screen reader fails.
    auto check = [&](const char* title, const char* button, const char* copy) {
        EXPECT_EQ(box()->property("title").toString(), QString::fromUtf8(title));
        EXPECT_EQ(box()->property("button_text").toString(), QString::fromUtf8(button));
        EXPECT_EQ(part("message_copy_label")->property("text").toString(), QString::fromUtf8(copy));
        EXPECT_TRUE(chrome_test::accessible(window(), QAccessible::Button, QString::fromUtf8(copy)));
        EXPECT_TRUE(
            chrome_test::accessible(window(), QAccessible::Button, QString::fromUtf8(button)));
        EXPECT_TRUE(
            chrome_test::accessible(window(), QAccessible::StaticText, QString::fromUtf8(title)));
        EXPECT_TRUE(chrome_test::accessible(window(), QAccessible::StaticText, "01-0001-0"));
    };
    check("Зорвлинк", "Закрыть", "Скопировать");
    SetLanguageID(1);
    // The open box has to take the new texts without being shown again.
    Zorv::UI::RetranslateUI();
    check("Zorvlink", "Close", "Copy");
    // Going back shows that the switch works both ways, and leaves the language at 0 for the tests
    // that follow.
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    check("Зорвлинк", "Закрыть", "Скопировать");
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
