// The settings window's message box through the window's own interface: what it copies, its
// parts for each content, a disabled button, a second show, its place, that nothing gets past it
// while the title bar still works, the focus after every way of closing, the tooltip it dismisses
// and what assistive technologies read of it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QWheelEvent>

#include "fake_ui_app_core.h"
#include "settings_test_support.h"
#include "views/tooltip_state.h"
#include "zorv_windows/window_binding.h"

using settings_test::SettingsWindow;
using Zorv::UI::MessageBoxType;

namespace {

// Drives the box through the window's interface and observes it from outside: the clipboard for
// copies, the focus item for the keyboard, and clicked for how often the action button's callback
// ran. Closing by the host must leave clicked alone, which is how the cases tell the two ways of
// closing apart.
class SettingsBox : public SettingsWindow {
protected:
    void SetUp() override {
        SettingsWindow::SetUp();
        ui->on_message_button_clicked([this] { ++clicked; });
        // The clipboard outlives a single case, so text left by an earlier one could make a copy
        // check pass without any copy.
        QGuiApplication::clipboard()->clear();
    }

    QString copied() const { return QGuiApplication::clipboard()->text(); }
    // Presses the real button with the mouse, so the copy row must be visible for this to work.
    void copy() const {
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier,
                          centre(part("message_copy_button")));
    }
    bool window_keys_focused() const { return find("window_keys")->hasActiveFocus(); }
    int focused_button() const { return box()->property("focused_button").toInt(); }
    // Gives the item a loader has created, or null while it has none. A null here means the part
    // does not exist, which is stronger than being hidden.
    QQuickItem* loaded(const char* loader) const {
        return part(loader)->property("item").value<QQuickItem*>();
    }

    int clicked = 0;
};

TEST_P(SettingsBox, CopyTextAndPartsFollowTheContents) {
    ui->invoke_show_message_box("X", "Закрыть", true, MessageBoxType::detailed, "D", "T");
    settle();
    ASSERT_TRUE(part("message_copy_row")->isVisible());
    copy();
    // The copy text is the details, the title and the message, one to a line, which is not the
    // order of the arguments.
    EXPECT_EQ(copied(), "D\nT\nX");

    // Only the first diagnostic text: it scrolls under the message, brings the copy row to a
    // plain box and ends the copy text.
    ui->invoke_show_diagnostic_message("X", "DIAG", "", "OK", "T");
    settle();
    // This call takes no enabled argument and no type: the button comes up enabled, and type 0
    // replaces the detailed type left by the show before.
    EXPECT_TRUE(ui->get_message_button_enabled());
    EXPECT_EQ(box()->property("type").toInt(), 0);
    EXPECT_TRUE(part("message_copy_row")->isVisible());
    EXPECT_TRUE(loaded("message_diagnostic_line"));
    EXPECT_FALSE(loaded("message_diagnostic_caption"));
    // Without this, the text from the first copy would still be there if the second click copied
    // nothing.
    QGuiApplication::clipboard()->clear();
    copy();
    // The details are empty but their line break stays, hence the leading newline before the
    // title.
    EXPECT_EQ(copied(), "\nT\nX\nDIAG");

    // Only the second: the plain part, no copy row, nothing added to the copy text.
    ui->invoke_show_diagnostic_message("X", "", "CAPTION", "OK", "T");
    settle();
    EXPECT_FALSE(part("message_copy_row")->isVisible());
    EXPECT_FALSE(loaded("message_diagnostic_line"));
    QQuickItem* caption = loaded("message_diagnostic_caption");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->property("text").toString(), "CAPTION");
    // Plain text keeps any markup in the caption from being interpreted.
    EXPECT_EQ(caption->property("textFormat").toInt(), Qt::PlainText);
    // With the copy row hidden there is no button to press, so the source of the copy is read
    // directly.
    EXPECT_EQ(part("message_copy_source")->property("text").toString(), "\nT\nX");
    // Pressing the copy button twice has not counted as a click on the action button.
    EXPECT_EQ(clicked, 0);
}

TEST_P(SettingsBox, ADisabledButtonIgnoresEveryActivation) {
    ui->invoke_show_message_box("Идёт сбор", "Открыть", false, MessageBoxType::plain, "", "T");
    settle();
    EXPECT_FALSE(ui->get_message_button_enabled());
    // Tab is in the list because a disabled button must not take the focus either; the focus check
    // further down covers it.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_Tab}) {
        QTest::keyClick(window(), key);
    }
    const QPoint button = centre(part("message_action_button"));
    // The cursor follows the hovered item, so the pointer has to be over the button before the
    // shape is read.
    QTest::mouseMove(window(), button);
    EXPECT_EQ(window()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, button);
    QAccessibleInterface* action =
        chrome_test::accessible(window(), QAccessible::Button, "Открыть");
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->state().disabled);
    // An accessible press does not pass through the mouse or key handling, so it needs its own
    // check that the disabled state holds.
    action->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(shown());
    EXPECT_EQ(focus_name(), "message_keys");
    EXPECT_EQ(clicked, 0);

    // Only the host closes it, and that is no click.
    ui->invoke_close_message_box();
    settle();
    EXPECT_FALSE(shown());
    EXPECT_EQ(clicked, 0);
    EXPECT_TRUE(window_keys_focused());
}

TEST_P(SettingsBox, ASecondShowResetsFocusAndDiagnostics) {
    ui->invoke_show_diagnostic_message("X", "DIAG", "CAPTION", "OK", "T");
    settle();
    // Tab moves the focus to the copy row, giving the next show a state that it has to reset.
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_EQ(focused_button(), 1);
    ASSERT_EQ(focus_name(), "message_copy_keys");
    // There is no close in between: the open box takes the new contents. Disabled, plain and
    // without details, this show differs from the first in everything that could be left over.
    ui->invoke_show_message_box("Y", "Закрыть", false, MessageBoxType::plain, "", "U");
    settle();
    EXPECT_EQ(focused_button(), 0);
    EXPECT_EQ(focus_name(), "message_keys");
    EXPECT_EQ(box()->property("diagnostic_text").toString(), "");
    EXPECT_EQ(box()->property("diagnostic_caption").toString(), "");
    EXPECT_FALSE(loaded("message_diagnostic_line"));
    EXPECT_FALSE(loaded("message_diagnostic_caption"));
    EXPECT_FALSE(part("message_copy_row")->isVisible());
    EXPECT_EQ(box()->property("text").toString(), "Y");
    EXPECT_EQ(box()->property("title").toString(), "U");
    EXPECT_FALSE(ui->get_message_button_enabled());
}

TEST_P(SettingsBox, TheBoxStandsIn400PixelsInTheMiddle) {
    ui->invoke_show_message_box("X", "OK", true, MessageBoxType::detailed, "D", "T");
    settle();
    const QRect panel = ui_test::scene_rect(part("message_panel"));
    // (680 - 400) / 2 = 140 on either side of the panel.
    EXPECT_EQ(panel.left(), 140);
    EXPECT_EQ(panel.width(), 400);
    EXPECT_EQ(part("message_action_button")->width(), 368);
    // The centre of an integer rectangle is rounded, so one pixel of difference is allowed.
    EXPECT_NEAR(panel.center().y(), 618 / 2, 1);
    EXPECT_EQ(ui_test::scene_rect(part("message_overlay")), QRect(0, 0, 680, 618));
    // The overlay covers the whole window, but the area that catches the mouse starts at 32, below
    // the title bar, which leaves the bar's buttons reachable.
    EXPECT_EQ(ui_test::scene_rect(part("message_overlay_area")), QRect(0, 32, 680, 618 - 32));
    EXPECT_EQ(part("message_overlay")->property("radius").toReal(), 12);
    ui->set_square_frame(true);
    EXPECT_EQ(part("message_overlay")->property("radius").toReal(), 0);
    EXPECT_EQ(part("message_panel")->property("radius").toReal(), 12);  // the panel stays round
}

TEST_P(SettingsBox, WhileOpenNothingGetsPastTheBox) {
    // The filter counts the keys that arrive at the window's key scope, while the probe counts
    // clicks and wheel turns in the content under the box.
    settings_test::KeyCounter keys;
    find("window_keys")->installEventFilter(&keys);
    QQuickItem* probe = settings_test::add_probe(window(), find("content_column"));
    ASSERT_TRUE(probe);
    settle();
    // x = 60 is left of the panel, which starts at 140, so the same point hits the content while
    // the box is closed and the backdrop while it is open.
    const QPoint below(60, 500);
    QTest::keyClick(window(), Qt::Key_A);  // the window's key scope has the keys
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, below);
    // One key and one click must get through first. Otherwise the unchanged counts at the end
    // could come from a counter or probe that never worked.
    ASSERT_EQ(keys.keys, 1);
    ASSERT_EQ(probe->property("clicks").toInt(), 1);

    ui->invoke_show_message_box("X", "OK", true, MessageBoxType::detailed, "D", "T");
    settle();
    // Return and Escape are left out because they would close the box. Space comes before Tab, so
    // it is pressed while no button has the focus; Tab then moves the focus to the copy row, from
    // which the backdrop clicks must bring it back.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Space, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Tab}) {
        QTest::keyClick(window(), key);
    }
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, below);
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(670, 600));
    // One notch down, sent straight to the window. sendEvent delivers before it returns, so the
    // probe can be read right after.
    QWheelEvent wheel(QPointF(below), window()->mapToGlobal(QPointF(below)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window(), &wheel);
    EXPECT_EQ(keys.keys, 1);
    EXPECT_EQ(probe->property("clicks").toInt(), 1);
    EXPECT_EQ(probe->property("wheels").toInt(), 0);
    EXPECT_TRUE(shown());
    // A backdrop click hands the focus back to the box.
    EXPECT_EQ(focus_name(), "message_keys");
    EXPECT_EQ(clicked, 0);
    find("window_keys")->removeEventFilter(&keys);
}

// The box leaves the title bar alone: both bars' minimise and close act while it is open.
TEST_P(SettingsBox, TheTitleBarWorksWhileTheBoxIsOpen) {
    Zorv::UI::fake::SetCurrentUITheme(GetParam().light ? 1 : 0);
    auto binding = Zorv::InitUI(ui);
    int closes = 0;
    // The request is counted and refused, because the same window has to serve the second bar as
    // well.
    ui->on_close_requested([&] {
        ++closes;
        return Zorv::UI::CloseRequestResponse::KeepWindowShown;
    });
    const struct {
        bool mac;
        const char* bar;
        const char* minimize;
        const char* close;
    } bars[] = {{false, "title_bar", "minimize_button", "close_button"},
                {true, "mac_title_bar", "mac_minimize_button", "mac_close_button"}};
    for (const auto& bar : bars) {
        SCOPED_TRACE(bar.bar);
        // The platform flag decides which of the two bars is in use, so it is set before the
        // settle and before the buttons are looked up.
        ui_test::theme().set_mac_platform(bar.mac);
        // The round before ended with a click on minimise, and that state has to be undone before
        // this round can show a change.
        ui->set_minimized(false);
        settle();
        ui->invoke_show_message_box("X", "OK", true, MessageBoxType::detailed, "D", "T");
        settle();
        QQuickItem* minimize = inside(find(bar.bar), bar.minimize);
        QQuickItem* close = inside(find(bar.bar), bar.close);
        ASSERT_TRUE(minimize && close);
        EXPECT_TRUE(minimize->isEnabled());
        EXPECT_TRUE(close->isEnabled());
        // The counter runs on over both bars, so each round compares with its own start.
        const int closes_before = closes;
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(close));
        EXPECT_EQ(closes, closes_before + 1);
        // Minimise is pressed after close, since it changes the window's state for whatever
        // follows.
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(minimize));
        EXPECT_TRUE(ui->is_minimized());
        EXPECT_TRUE(shown());
        EXPECT_EQ(clicked, 0);
        ui->invoke_close_message_box();
    }
    ui->set_minimized(false);
}

// Every way the box closes leaves the keyboard focus on the window's key scope.
TEST_P(SettingsBox, EveryCloseGivesTheFocusBack) {
    // Returns a function that presses the key later: the table is built before any box is open,
    // and the press has to wait for its turn in the loop.
    const auto key = [this](Qt::Key k) { return [this, k] { QTest::keyClick(window(), k); }; };
    // before moves the focus inside the open box, close is the way under test, and clicked is how
    // many callbacks it must cause: 0 for the host, 1 for the user's ways. The Space entry uses a
    // plain box, where one Tab reaches the action button; in a detailed box it reaches the copy
    // row.
    const struct {
        const char* way;
        MessageBoxType::Value type;
        std::function<void()> before;
        std::function<void()> close;
        int clicked;
    } ways[] = {
        {"host", MessageBoxType::detailed, [] {}, [this] { ui->invoke_close_message_box(); }, 0},
        {"click", MessageBoxType::detailed, [] {},
         [this] {
             QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier,
                               centre(part("message_action_button")));
         },
         1},
        {"Return", MessageBoxType::detailed, [] {}, key(Qt::Key_Return), 1},
        {"Escape", MessageBoxType::detailed, [] {}, key(Qt::Key_Escape), 1},
        {"Space on the button", MessageBoxType::plain, key(Qt::Key_Tab), key(Qt::Key_Space), 1},
        {"Escape on the copy row", MessageBoxType::detailed, key(Qt::Key_Tab), key(Qt::Key_Escape),
         1},
        {"accessible action", MessageBoxType::detailed, [] {},
         [this] {
             // Looked up when the function runs, since the button has the name OK only after the
             // show.
             chrome_test::accessible(window(), QAccessible::Button, "OK")
                 ->actionInterface()
                 ->doAction(QAccessibleActionInterface::pressAction());
         },
         1},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // The ways share one window and one counter, so the count starts again for each.
        clicked = 0;
        ui->invoke_show_message_box("X", "OK", true, way.type, "D", "T");
        settle();
        way.before();
        // If the box had not taken the focus, finding it on the window's keys afterwards would
        // prove nothing.
        ASSERT_FALSE(window_keys_focused());
        way.close();
        settle();
        EXPECT_FALSE(shown());
        EXPECT_EQ(clicked, way.clicked);
        EXPECT_TRUE(window_keys_focused());
        // A focus scope also reports active focus when an item inside it has it, so this second
        // check requires the scope itself to be the focused item.
        EXPECT_EQ(window()->activeFocusItem(), find("window_keys"));
    }
}

TEST_P(SettingsBox, AShownTooltipGoesWhenTheBoxOpens) {
    ui_test::SteppedClock clock;
    Zorv::UI::TooltipState* tooltip = Zorv::UI::TooltipState::of(window());
    // Both show calls are tried, since dismissing the tooltip in one says nothing about the other.
    const std::vector<std::function<void()>> openers = {
        [this] { ui->invoke_show_message_box("X", "OK", true, MessageBoxType::plain, "", "T"); },
        [this] { ui->invoke_show_diagnostic_message("X", "DIAG", "", "OK", "T"); },
    };
    for (const auto& open : openers) {
        // The delayed tooltip is still waiting when the box opens. It has to be cancelled too, or
        // it would appear later over the open box.
        for (bool delayed : {false, true}) {
            tooltip->show("Hint", 600, 60, 100, delayed);
            clock.step(16);
            // The starting state for each round: after 16 ms on the stepped clock the immediate
            // tooltip is drawn and the delayed one is not.
            EXPECT_EQ(find("tooltip_layer")->isVisible(), !delayed);
            open();
            clock.step(250);
            // The state and the drawn layer are checked separately, and pending covers a tooltip
            // that is hidden for now but still due.
            EXPECT_FALSE(tooltip->visible());
            EXPECT_FALSE(tooltip->pending());
            EXPECT_FALSE(find("tooltip_layer")->isVisible());
            ui->invoke_close_message_box();
        }
    }
}

// The box's elements as assistive technologies read them, the hidden copy text among them.
TEST_P(SettingsBox, AccessibilityOfTheBox) {
    ui->invoke_show_message_box("X", "OK", true, MessageBoxType::detailed, "D", "T");
    settle();
    // Stays null until the first text input is found, so a second one fails the assertion inside
    // the loop and none at all fails the one after it.
    QAccessibleInterface* source = nullptr;
    for (const chrome_test::AccessibleElement& element :
         chrome_test::accessible_elements(window())) {
        if (element.role == QAccessible::EditableText) {
            ASSERT_FALSE(source) << "one text input";
            source = element.iface;
        }
    }
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text(QAccessible::Value), "D\nT\nX");
    // Read-only and not editable describe what the user can do; the set-value call below still
    // changes the text.
    EXPECT_TRUE(source->state().readOnly);
    EXPECT_FALSE(source->state().disabled);
    EXPECT_FALSE(source->state().editable);

    // Set-value replaces the copy text, until the next show.
    source->setText(QAccessible::Value, "replaced");
    EXPECT_EQ(part("message_copy_source")->property("text").toString(), "replaced");
    EXPECT_EQ(source->text(QAccessible::Value), "replaced");
    copy();
    EXPECT_EQ(copied(), "replaced");
    // The message changes to X2 so that a freshly built text differs both from the replaced one
    // and from the first. source is not looked up again, so the same element has to serve the
    // later shows.
    ui->invoke_show_message_box("X2", "OK", true, MessageBoxType::detailed, "D", "T");
    settle();
    EXPECT_EQ(source->text(QAccessible::Value), "D\nT\nX2");
    ui->invoke_show_diagnostic_message("X", "DIAG", "", "OK", "T");
    settle();
    EXPECT_EQ(source->text(QAccessible::Value), "\nT\nX\nDIAG");

    // Texts and the action button.
    EXPECT_TRUE(chrome_test::accessible(window(), QAccessible::StaticText, "T"));
    EXPECT_TRUE(chrome_test::accessible(window(), QAccessible::StaticText, "X"));
    ui->invoke_show_diagnostic_message("X", "", "CAPTION", "OK", "T");
    settle();
    EXPECT_TRUE(chrome_test::accessible(window(), QAccessible::StaticText, "CAPTION"));
    QAccessibleInterface* action = chrome_test::accessible(window(), QAccessible::Button, "OK");
    ASSERT_TRUE(action);
    EXPECT_FALSE(action->state().disabled);
    // Changed while the box is open and without another show: the interface already held must
    // report the new state.
    ui->set_message_button_enabled(false);
    EXPECT_TRUE(action->state().disabled);
}

// The box's own texts in the case's language, and again after the language changes.
TEST_P(SettingsBox, DefaultTextsFollowTheLanguage) {
    // The properties are set directly because a show call would bring its own title and button
    // text and hide the defaults. Type 1 has the copy button that check looks for.
    box()->setProperty("type", 1);
    box()->setProperty("shown", true);
    settle();
    // Language 0 expects the Russian text and 1 the English. Each text is checked as a property or
    // as an accessible name, and the window's title is included because it has to follow the same
    // change.
    const auto check = [&](int language) {
        const auto t = [language](const char* russian, const char* english) {
            return QString::fromUtf8(language ? english : russian);
        };
        EXPECT_EQ(box()->property("title").toString(), t("Зорвлинк", "Zorvlink"));
        EXPECT_EQ(box()->property("button_text").toString(), t("Закрыть", "Close"));
        EXPECT_TRUE(
            chrome_test::accessible(window(), QAccessible::StaticText, t("Зорвлинк", "Zorvlink")));
        EXPECT_TRUE(chrome_test::accessible(window(), QAccessible::Button, t("Закрыть", "Close")));
        EXPECT_TRUE(
            chrome_test::accessible(window(), QAccessible::Button, t("Скопировать", "Copy")));
        EXPECT_EQ(window()->title(), t("Настройки", "Settings"));
    };
    check(GetParam().language);
    // Swaps 0 and 1. The new id is set before the retranslation, which reads the texts again while
    // the box stays open.
    const int other = 1 - GetParam().language;
    SetLanguageID(other);
    Zorv::UI::RetranslateUI();
    check(other);
}

INSTANTIATE_TEST_SUITE_P(Looks, SettingsBox, ::testing::ValuesIn(settings_test::all_looks),
                         settings_test::look_name);

// The window base's other users keep the copy text out of the accessibility tree.
TEST(SettingsBoxDesign, TheCopyTextIsReportedOnlyWhenTheHostAsks) {
    for (bool reported : {false, true}) {
        // Mounts the box alone, without the settings window. It is shown with type 1, the form
        // that has a copy row, so finding no text input comes from the flag and not from a closed
        // box.
        ui_test::Mounted mounted = ui_test::mount(
            QStringLiteral("WndMessageBox { width: 440; height: 400; type: 1; shown: true;"
                           " copy_source_accessible: %1 }")
                .arg(reported ? "true" : "false"),
            QSize(440, 400));
        ASSERT_TRUE(mounted.root);
        int inputs = 0;
        for (const chrome_test::AccessibleElement& element :
             chrome_test::accessible_elements(mounted.window())) {
            // The comparison adds 1 for each text input and 0 for anything else.
            inputs += element.role == QAccessible::EditableText;
        }
        EXPECT_EQ(inputs, reported ? 1 : 0);
    }
}

}  // namespace
