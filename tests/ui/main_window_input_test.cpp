// The main window's public functions, callbacks, keys, focus, pointer and tooltip, on the stepped
// clock: what each function does to the overlays and the keyboard focus, which user action fires
// which callback, what each focus scope does with each key, where the focus goes when the box
// closes, and when the settings tooltip shows.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QTimer>

#include "main_window_input_support.h"

using chrome_test::accessible;
using main_window_test::MainWindowInput;
using Zorv::UI::MessageBoxType;
using Zorv::UI::WndMainLayout;

namespace {

// --- Functions ---------------------------------------------------------------------------------

TEST_F(MainWindowInput, StartsWithTheWindowKeysFocusedAndNoOverlay) {
    // A focus scope counts as focused when the item inside it holds the focus, so this checks the
    // scope and the next line names the very item within it.
    EXPECT_TRUE(focused("window_keys"));
    EXPECT_EQ(focus_owner(), "window_keys_focus");
    for (const char* flag : {"push_shown", "second_factor_shown", "rating_shown",
                             "message_box_shown", "message_box_fading"}) {
        EXPECT_FALSE(root_flag(flag)) << flag;
    }
    EXPECT_TRUE(root_flag("no_overlay_shown"));
    // The warning is ready exactly when none of the four overlays is shown;
    // LeaveTheFlagsAndTheFocus holds every table row to the same rule.
    EXPECT_TRUE(ui->get_issuer_warning_ready());
}

// What each sequence of public functions leaves: the four shown flags and the focus owner.
struct FunctionCase {
    // Becomes the last part of the test's name through the generator given to
    // INSTANTIATE_TEST_SUITE_P, so it must be unique in the table and hold letters, digits or
    // underscores only.
    const char* name;
    // Takes the window as an argument because the table exists before any fixture has opened one;
    // the lambdas capture nothing.
    std::function<void(WndMainLayout&)> run;
    // The rows fill these four by position, in this order. They are all plain bools, so the
    // compiler does not notice two that are swapped.
    bool push, second_factor, rating, box;
    const char* focus;  // the item that has the focus (it or a control inside it)
};

// GoogleTest builds a new fixture for each row and SetUp opens the window again, so no row depends
// on what an earlier one left shown or focused.
class MainWindowFunctions : public MainWindowInput,
                            public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(MainWindowFunctions, LeaveTheFlagsAndTheFocus) {
    const FunctionCase& c = GetParam();
    c.run(*ui);
    // The row's calls run back to back; the flags and the focus are read only once the window has
    // settled after the last of them.
    settle_all();
    EXPECT_EQ(root_flag("push_shown"), c.push);
    EXPECT_EQ(root_flag("second_factor_shown"), c.second_factor);
    EXPECT_EQ(root_flag("rating_shown"), c.rating);
    EXPECT_EQ(root_flag("message_box_shown"), c.box);
    // Derived from the row instead of being a column of its own. In BoxClosedOverRating, for
    // example, the box is gone but `rating` is true, so `none` is false and the issuer warning
    // must still not be ready.
    const bool none = !c.push && !c.second_factor && !c.rating && !c.box;
    EXPECT_EQ(ui->get_issuer_warning_ready(), none);
    // Asks through focused(), not by comparing names, because a row may name a scope such as
    // "message_keys" whose inner item holds the focus. On a failure the message tells which item
    // really has it.
    EXPECT_TRUE(focused(c.focus)) << "focus on " << focus_owner().toStdString();
}

// Each row reads: name, calls, push, second factor, rating, box, focus. The flags describe what is
// left after all the calls, not after the first.
const FunctionCase function_cases[] = {
    {"ShowPush", [](WndMainLayout& w) { w.show_push("42", 30); }, true, false, false, false,
     "push_keys"},
    {"ClosePush",
     [](WndMainLayout& w) {
         // Nothing settles between the two calls, so this row covers a prompt that is closed
         // straight after it was asked for.
         w.show_push("42", 30);
         w.close_push();
     },
     false, false, false, false, "window_keys_focus"},
    {"ClosePushWhileHidden", [](WndMainLayout& w) { w.close_push(); }, false, false, false, false,
     "window_keys_focus"},
    {"ExpirePushKeepsItShown",
     [](WndMainLayout& w) {
         // Expiry is a state of the shown push, not a way of closing it: the flag stays set and
         // the keyboard stays with the push.
         w.show_push("42", 30);
         w.expire_push(true);
     },
     true, false, false, false, "push_keys"},
    {"ShowSecondFactorPassword",
     [](WndMainLayout& w) { w.show_second_factor(Zorv::UI::SecondFactorMode::Domain, {"anna"}, "", true); }, false, true, false,
     false, "password_input"},
    {"ShowSecondFactorCode", [](WndMainLayout& w) { w.show_second_factor(Zorv::UI::SecondFactorMode::OTP, {}, "anna", false); },
     false, true, false, false, "code_input_field"},
    {"CloseSecondFactor",
     [](WndMainLayout& w) {
         w.show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false);
         w.close_second_factor();
     },
     false, false, false, false, "window_keys_focus"},
    {"ShowRating", [](WndMainLayout& w) { w.show_csat(); }, false, false, true, false,
     "key_handler"},
    {"CloseRating",
     [](WndMainLayout& w) {
         w.show_csat();
         w.close_csat();
     },
     false, false, false, false, "window_keys_focus"},
    {"ShowBox",
     [](WndMainLayout& w) {
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::detailed, "", "");
     },
     false, false, false, true, "message_keys"},
    {"CloseBox",
     [](WndMainLayout& w) {
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
         // With false the box closes without a fade, so the row needs no step of the clock before
         // its flags are read. FadingTheBoxClosesItAfter150ms covers true.
         w.close_captive_message(false);
     },
     false, false, false, false, "window_keys_focus"},
    {"CloseCaptiveBox",
     [](WndMainLayout& w) {
         // The program can close a box that the user cannot: the CaptiveEscape and CaptiveReturn
         // rows of the key table leave this same kind of box shown.
         w.show_message_box("Нет связи", "", false, MessageBoxType::plain, "", "");
         w.close_captive_message(false);
     },
     false, false, false, false, "window_keys_focus"},
    {"BoxOverPushAndSecondFactor",
     [](WndMainLayout& w) {
         // Overlays stack without closing one another. Both prompts keep their flags under the
         // box, and only the keyboard focus moves to it.
         w.show_push("42", 30);
         w.show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false);
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
     },
     true, true, false, true, "message_keys"},
    // The box closes: the second factor before the push, the push before the rating.
    {"BoxClosedOverPushAndSecondFactor",
     [](WndMainLayout& w) {
         // Both prompts were shown all along under the box, so two flags stay true, yet the focus
         // can go to one of them only: the second factor's password input.
         w.show_push("42", 30);
         w.show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false);
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
         w.close_captive_message(false);
     },
     true, true, false, false, "password_input"},
    {"BoxClosedOverPushAndRating",
     [](WndMainLayout& w) {
         w.show_csat();
         w.show_push("42", 30);
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
         w.close_captive_message(false);
     },
     true, false, true, false, "push_keys"},
    {"BoxClosedOverRating",
     [](WndMainLayout& w) {
         // Here the rating is the one prompt left, so its key handler takes the focus back instead
         // of the window's own key scope.
         w.show_csat();
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
         w.close_captive_message(false);
     },
     false, false, true, false, "key_handler"},
};

// Builds names such as Table/MainWindowFunctions.LeaveTheFlagsAndTheFocus/ShowPush, so a failing
// row is found by its name and not by its index.
INSTANTIATE_TEST_SUITE_P(Table, MainWindowFunctions, ::testing::ValuesIn(function_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowInput, ShowPushWithNoTimeLeftShowsItExpired) {
    // Zero and a negative number must end alike. The -5 shows that the remaining time is held at 0
    // and is not passed through to the view.
    for (int seconds : {0, -5}) {
        ui->show_push("42", seconds);
        settle_all();
        EXPECT_EQ(view("push", "remaining_seconds").toInt(), 0) << seconds;
        EXPECT_TRUE(view("push", "expired").toBool()) << seconds;
    }
    // The push is shown again without being closed first: the new time replaces the expired one,
    // and the countdown starts from 30.
    ui->show_push("42", 30);
    settle_all();
    EXPECT_EQ(view("push", "remaining_seconds").toInt(), 30);
}

TEST_F(MainWindowInput, ClosePushStopsTheCountdownEvenWhileHidden) {
    ui->show_push("42", 30);
    settle_all();
    EXPECT_TRUE(view("push", "counting").toBool());
    ui->close_push();
    settle_all();
    EXPECT_FALSE(view("push", "counting").toBool());
    int timeouts = 0;
    ui->on_push_timed_out([&] { ++timeouts; });
    // Goes one second past the 30 the push was shown with, so a countdown that had survived
    // close_push() would have reported its timeout by now.
    step(31000);
    EXPECT_EQ(timeouts, 0);
    // The push is already hidden; a second close must leave the focus where the first one put it.
    ui->close_push();
    EXPECT_TRUE(focused("window_keys"));
}

TEST_F(MainWindowInput, TheSecondFactorFunctionsActOnTheView) {
    ui->show_second_factor(Zorv::UI::SecondFactorMode::OTP, {"anna", "boris"}, "", true);
    settle_all();
    // Sets the field's text directly, without key events. The check below makes sure that it
    // reached the code input's `code`, or the later check for an empty code would prove nothing.
    find("code_input_field")->setProperty("text", "123");
    settle_all();
    EXPECT_EQ(view("second_factor_code_input", "code").toString(), "123");
    // Puts the view into its submitting state by hand, so that second_factor_error() has something
    // to clear.
    find("second_factor")->setProperty("submitting", true);

    // For a one-time code an error ends the attempt in place: the message appears, `submitting`
    // goes false, the code is emptied and its field has the focus for another try, while the
    // prompt stays shown.
    ui->second_factor_error("Неверный код");
    settle_all();
    EXPECT_EQ(view("second_factor", "error_message").toString(), QString::fromUtf8("Неверный код"));
    EXPECT_FALSE(view("second_factor", "submitting").toBool());
    EXPECT_EQ(view("second_factor_code_input", "code").toString(), "");
    EXPECT_TRUE(focused("code_input_field"));
    EXPECT_TRUE(root_flag("second_factor_shown"));

    // The selected index follows the list at once, with no settling in between: -1 while there are
    // no logins, 0 as soon as there is one.
    ui->set_second_factor_logins({});
    EXPECT_EQ(view("second_factor", "login_index").toInt(), -1);
    ui->set_second_factor_logins({"vera"});
    EXPECT_EQ(view("second_factor", "login_index").toInt(), 0);

    // A password type keeps what is typed on an error; closing empties and unfocuses both inputs.
    ui->show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false);
    settle_all();
    // The typed characters go to whatever holds the focus, so the view must have settled first,
    // with the password input focused. The next check shows that they arrived there.
    ui_test::type(window(), "secret");
    settle_all();
    EXPECT_EQ(view("password_input", "text").toString(), "secret");
    ui->second_factor_error("Неверный пароль");
    settle_all();
    EXPECT_EQ(view("password_input", "text").toString(), "secret");
    // Set again because the error before it is expected to end a submission; without this line the
    // check after closing could pass without the close doing anything.
    find("second_factor")->setProperty("submitting", true);
    ui->close_second_factor();
    settle_all();
    EXPECT_EQ(view("password_input", "text").toString(), "");
    EXPECT_EQ(view("second_factor_code_input", "code").toString(), "");
    EXPECT_FALSE(view("second_factor", "submitting").toBool());
    // Asks about the whole view, which covers both of its inputs at once; the next line tells
    // where the focus went instead.
    EXPECT_FALSE(focused("second_factor"));
    EXPECT_TRUE(focused("window_keys"));
}

// A second box while one is shown replaces its six values and stays shown, the focus in the box.
TEST_F(MainWindowInput, ABoxShownOverABoxReplacesIt) {
    // The arguments are, in order, the text, the button's text, whether the button is enabled, the
    // type, the detail and the title, as the property checks below show.
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::detailed, "01-0042-0",
                         "Ошибка");
    settle_all();
    key(Qt::Key_Tab);
    QObject* box = find("message_box");
    // Moves the box's inner focus off its starting 0 first; otherwise the 0 expected after the
    // second box would not show that the replacement resets it.
    ASSERT_EQ(box->property("focused_button").toInt(), 1);
    ui->show_message_box("Подождите", "", false, MessageBoxType::plain, "", "Зорвлинк");
    settle_all();
    EXPECT_TRUE(root_flag("message_box_shown"));
    EXPECT_EQ(box->property("text").toString(), QString::fromUtf8("Подождите"));
    EXPECT_EQ(box->property("button_text").toString(), "");
    EXPECT_FALSE(box->property("button_enabled").toBool());
    EXPECT_EQ(box->property("type").toInt(), 0);
    EXPECT_EQ(box->property("detail").toString(), "");
    EXPECT_EQ(box->property("title").toString(), QString::fromUtf8("Зорвлинк"));
    EXPECT_EQ(box->property("focused_button").toInt(), 0);
    EXPECT_TRUE(focused("message_keys"));
    // The copy row may not exist at all for a plain box, so the pointer is tested before its
    // visibility. Absent and hidden are both accepted.
    EXPECT_FALSE(find("message_copy_row") && find("message_copy_row")->isVisible());
}

TEST_F(MainWindowInput, FadingTheBoxClosesItAfter150ms) {
    // No box: nothing fades.
    ui->close_captive_message(true);
    settle_all();
    EXPECT_FALSE(root_flag("message_box_fading"));

    ui->show_push("42", 30);
    ui->show_message_box("Нет связи", "", false, MessageBoxType::plain, "", "");
    settle_all();
    ui->close_captive_message(true);
    settle_all();
    EXPECT_TRUE(root_flag("message_box_fading"));
    // The clock from the first fade: 100 ms here, 140 after the next step with the box still
    // shown, 170 after the last with it closed. Had the second call restarted the 150 ms, the box
    // would last until 250 and the check at 170 would fail.
    step(100);
    // Fading again changes nothing: the box still closes 150 ms after the first fade.
    ui->close_captive_message(true);
    EXPECT_TRUE(root_flag("message_box_shown"));
    step(40);
    EXPECT_TRUE(root_flag("message_box_shown"));
    step(30);
    EXPECT_FALSE(root_flag("message_box_shown"));
    EXPECT_FALSE(root_flag("message_box_fading"));
    // A fade asked for by the program is not the user's dismissal, so `captive_dismissed` stays
    // silent although the box closes.
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(focused("push_keys"));
}

TEST_F(MainWindowInput, AnyModeButZeroShowsTheTunnelGroupChooser) {
    // The -1 is there to tell "not zero" from "greater than zero": a negative mode must choose the
    // tunnel groups as well.
    for (int mode : {1, 2, -1}) {
        ui->set_app_mode(Zorv::UI::AppMode::Value(mode));
        settle_all();
        EXPECT_TRUE(find("tunnel_group_chooser")) << mode;
        // The other chooser must not be found at all; one that was merely hidden would fail this.
        EXPECT_FALSE(find("profile_chooser")) << mode;
    }
    ui->set_app_mode(Zorv::UI::AppMode::Value(0));
    settle_all();
    EXPECT_TRUE(find("profile_chooser"));
}

TEST_F(MainWindowInput, RunShowsRunsTheLoopAndHides) {
    // Hidden first, so that a window seen inside the loop can only have been shown by run().
    ui->hide();
    bool shown_in_loop = false;
    // Queued before run() and fired by the event loop that run() starts. The quit() inside it ends
    // that loop; without it run() would not return and the test would hang.
    QTimer::singleShot(0, [&] {
        shown_in_loop = window()->isVisible();
        QCoreApplication::quit();
    });
    ui->run();
    EXPECT_TRUE(shown_in_loop);
    EXPECT_FALSE(window()->isVisible());
}

// --- Callbacks ---------------------------------------------------------------------------------

TEST_F(MainWindowInput, ChooserActionsAreAllowedUntilAHandlerSaysOtherwise) {
    // With no handler installed the answer is true, so the choosers work before the program has
    // set anything up.
    EXPECT_TRUE(ui->invoke_chooser_action_allowed());
    bool allowed = false;
    // Captures `allowed` by reference, so changing the variable changes the next answer without a
    // new handler. That shows the handler is asked on each call and its answer is not remembered.
    ui->on_chooser_action_allowed([&] { return allowed; });
    EXPECT_FALSE(ui->invoke_chooser_action_allowed());
    allowed = true;
    EXPECT_TRUE(ui->invoke_chooser_action_allowed());
}

// The embedded views' callbacks reach the window's, with their arguments, and only the handler
// installed last runs.
TEST_F(MainWindowInput, TheEmbeddedViewsCallbacksReachTheWindow) {
    std::vector<std::string> fired;
    int replaced = 0;
    // Replaced by the next line before anything fires, so its counter must still be 0 at the end.
    // If handlers were added up instead, both would run.
    ui->on_push_rejected([&] { ++replaced; });
    ui->on_push_rejected([&] { fired.push_back("push_rejected"); });
    ui->on_push_retry_requested([&] { fired.push_back("push_retry_requested"); });
    ui->on_push_timed_out([&] { fired.push_back("push_timed_out"); });
    ui->on_second_factor_submitted([&](QString login, QString secret) {
        fired.push_back("second_factor_submitted " + login.toStdString() + " " +
                        secret.toStdString());
    });
    ui->on_second_factor_rejected([&] { fired.push_back("second_factor_rejected"); });
    ui->on_second_factor_login_added(
        [&](QString login) { fired.push_back("login_added " + login.toStdString()); });
    ui->on_second_factor_login_removed(
        [&](int index) { fired.push_back("login_removed " + std::to_string(index)); });
    ui->on_second_factor_login_selected(
        [&](int index) { fired.push_back("login_selected " + std::to_string(index)); });
    ui->on_csat_submitted([&](int rating, QString comment) {
        fired.push_back("csat_submitted " + std::to_string(rating) + " " + comment.toStdString());
    });
    ui->on_csat_rejected([&] { fired.push_back("csat_rejected"); });
    // Installing handlers must not fire any of them; what the list holds later comes from the
    // calls below alone.
    EXPECT_TRUE(fired.empty());

    QObject* push = find("push");
    QObject* second_factor = find("second_factor");
    QObject* csat = find("rating");
    // The embedded views' signals are raised by name, with no pointer or keys, so this tests just
    // the forwarding from each view to the window.
    QMetaObject::invokeMethod(push, "rejected");
    QMetaObject::invokeMethod(push, "retry_requested");
    QMetaObject::invokeMethod(push, "timed_out");
    // The name and the argument types must match the view's signal, or invokeMethod finds nothing
    // to call. The result is not checked here, but the entry would then be missing from `fired`.
    QMetaObject::invokeMethod(second_factor, "submitted", Q_ARG(QString, "anna"),
                              Q_ARG(QString, "1234"));
    QMetaObject::invokeMethod(second_factor, "rejected");
    QMetaObject::invokeMethod(second_factor, "login_added", Q_ARG(QString, "boris"));
    QMetaObject::invokeMethod(second_factor, "login_removed", Q_ARG(int, 1));
    QMetaObject::invokeMethod(second_factor, "login_selected", Q_ARG(int, 0));
    QMetaObject::invokeMethod(csat, "submitted", Q_ARG(int, 4), Q_ARG(QString, "ok"));
    QMetaObject::invokeMethod(csat, "rejected");
    const std::vector<std::string> expected = {
        "push_rejected",          "push_retry_requested",   "push_timed_out",
        "second_factor_submitted anna 1234", "second_factor_rejected", "login_added boris",
        "login_removed 1",        "login_selected 0",       "csat_submitted 4 ok",
        "csat_rejected"};
    // Compares the whole list, so a callback that is missing, doubled, out of order or given the
    // wrong arguments fails here.
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(replaced, 0);
}

TEST_F(MainWindowInput, TheSettingsButtonActsByClickKeysAndAccessibilityOnlyWhileEnabled) {
    QTest::mouseClick(window(), Qt::LeftButton, {}, settings_centre());
    settle_all();
    EXPECT_EQ(settings_requests, 1);
    // Keys are sent to the window, which hands them to the focused item, so the button's key scope
    // needs the focus before Space, Return or Enter can reach it.
    find("settings_keys")->forceActiveFocus();
    EXPECT_TRUE(key(Qt::Key_Space));
    EXPECT_TRUE(key(Qt::Key_Return));
    // The text is given because key() fills it in for Escape, Return, Tab and Space only, not for
    // the keypad's Enter.
    EXPECT_TRUE(key(Qt::Key_Enter, Qt::KeypadModifier, "\r"));
    // One click and three keys. The key that follows is not one of the button's: it is left
    // unaccepted and the count does not move.
    EXPECT_EQ(settings_requests, 4);
    EXPECT_FALSE(key(Qt::Key_A, Qt::NoModifier, "a"));
    // Found by its role and its accessible name, which is the visible text in the starting
    // language, so this lookup depends on that language being the one shown.
    auto* button = accessible(window(), QAccessible::Button, QString::fromUtf8("Настройки"));
    ASSERT_TRUE(button);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(settings_requests, 5);

    // A prompt disables all of them; the click lands on the backdrop.
    ui->show_csat();
    settle_all();
    // Neither this click nor the accessible press may count while the rating is shown, so the
    // total stays at 5. The cursor shape follows the same state: an arrow now, a pointing hand
    // once the rating is closed.
    QTest::mouseClick(window(), Qt::LeftButton, {}, settings_centre());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle_all();
    EXPECT_EQ(settings_requests, 5);
    EXPECT_EQ(find("settings_area")->cursor().shape(), Qt::ArrowCursor);
    ui->close_csat();
    settle_all();
    EXPECT_EQ(find("settings_area")->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(close_requests, 0);
}

TEST_F(MainWindowInput, OnlyTheUsersDismissalOfAClosableBoxFiresCaptiveDismissed) {
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
    settle_all();
    // The same kind of closable box, closed by the program: no dismissal. The second half differs
    // only in that the user clicks the box's button, and that gives exactly one.
    ui->close_captive_message(false);
    settle_all();
    EXPECT_EQ(dismissals, 0);
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
    settle_all();
    QTest::mouseClick(window(), Qt::LeftButton, {}, chrome_test::centre(find("message_action_area")));
    settle_all();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(root_flag("message_box_shown"));
}

// --- Keys --------------------------------------------------------------------------------------

enum class Scene { idle, push, second_factor, rating, box_closable, box_captive };

struct KeyCase {
    const char* name;
    Scene scene;
    int key;
    Qt::KeyboardModifiers modifiers;
    QEvent::Type type;
    // key() sends the event marked as ignored, so true here means that some handler took it, even
    // if nothing else changed.
    bool accepted;
    int close_requests;
    bool box_after;  // the message box is still shown
    int dismissals;
};

class MainWindowKeys : public MainWindowInput, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MainWindowKeys, TakeTheirEffect) {
    const KeyCase& c = GetParam();
    switch (c.scene) {
    case Scene::idle:
        break;
    case Scene::push:
        ui->show_push("42", 30);
        break;
    case Scene::second_factor:
        ui->show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false);
        break;
    case Scene::rating:
        ui->show_csat();
        break;
    case Scene::box_closable:
        ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
        break;
    case Scene::box_captive:
        ui->show_message_box("Нет связи", "", false, MessageBoxType::plain, "", "");
        break;
    }
    // The overlay must have taken the focus before the key is sent, or the window's own key scope
    // would get it and the row would test the wrong scene.
    settle_all();
    const QString text = c.key == Qt::Key_A ? "a" : QString();
    EXPECT_EQ(key(c.key, c.modifiers, text, c.type), c.accepted);
    EXPECT_EQ(close_requests, c.close_requests);
    EXPECT_EQ(root_flag("message_box_shown"), c.box_after);
    EXPECT_EQ(dismissals, c.dismissals);
}

constexpr auto press = QEvent::KeyPress;
constexpr auto release = QEvent::KeyRelease;

// The columns follow KeyCase. Any overlay accepts its keys even where they do nothing, which keeps
// Escape from reaching the window: a close request comes only in the idle rows. Escape and Return
// dismiss a closable box once, while a captive box swallows both and stays.
const KeyCase key_cases[] = {
    {"IdleEscapeClosesTheWindow", Scene::idle, Qt::Key_Escape, Qt::NoModifier, press, true, 1,
     false, 0},
    {"IdleShiftEscape", Scene::idle, Qt::Key_Escape, Qt::ShiftModifier, press, true, 1, false, 0},
    {"IdleCtrlEscape", Scene::idle, Qt::Key_Escape, Qt::ControlModifier, press, true, 1, false, 0},
    {"IdleOtherKey", Scene::idle, Qt::Key_A, Qt::NoModifier, press, false, 0, false, 0},
    {"PushEscape", Scene::push, Qt::Key_Escape, Qt::NoModifier, press, true, 0, false, 0},
    {"PushKey", Scene::push, Qt::Key_A, Qt::NoModifier, press, true, 0, false, 0},
    {"PushRelease", Scene::push, Qt::Key_A, Qt::NoModifier, release, true, 0, false, 0},
    {"PushTab", Scene::push, Qt::Key_Tab, Qt::NoModifier, press, true, 0, false, 0},
    {"SecondFactorEscape", Scene::second_factor, Qt::Key_Escape, Qt::NoModifier, press, true, 0,
     false, 0},
    // The rating view takes Escape for its own dismissal.
    {"RatingEscape", Scene::rating, Qt::Key_Escape, Qt::NoModifier, press, true, 0, false, 0},
    {"BoxEscape", Scene::box_closable, Qt::Key_Escape, Qt::NoModifier, press, true, 0, false, 1},
    {"BoxReturn", Scene::box_closable, Qt::Key_Return, Qt::NoModifier, press, true, 0, false, 1},
    {"BoxOtherKey", Scene::box_closable, Qt::Key_A, Qt::NoModifier, press, true, 0, true, 0},
    {"BoxRelease", Scene::box_closable, Qt::Key_A, Qt::NoModifier, release, true, 0, true, 0},
    {"CaptiveEscape", Scene::box_captive, Qt::Key_Escape, Qt::NoModifier, press, true, 0, true, 0},
    {"CaptiveShiftEscape", Scene::box_captive, Qt::Key_Escape, Qt::ShiftModifier, press, true, 0,
     true, 0},
    {"CaptiveReturn", Scene::box_captive, Qt::Key_Return, Qt::NoModifier, press, true, 0, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, MainWindowKeys, ::testing::ValuesIn(key_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tab and Backtab on the box: kind 1 or 0, closable or captive.
struct TabCase {
    const char* name;
    MessageBoxType::Value kind;
    bool closable;
    // The values of `focused_button` after Tab, then Backtab, then Tab again, starting from 0,
    // where nothing in the box is focused; 2 is the box's button, and 1 appears only in detailed
    // boxes.
    int after_tab, after_backtab, after_tab_again;
};

class MainWindowBoxTabs : public MainWindowInput, public ::testing::WithParamInterface<TabCase> {};

TEST_P(MainWindowBoxTabs, MoveTheFocusedElement) {
    const TabCase& c = GetParam();
    ui->show_message_box("Нет связи", c.closable ? "Закрыть" : "", c.closable, c.kind, "01-0042-0",
                         "");
    settle_all();
    QObject* box = find("message_box");
    EXPECT_TRUE(key(Qt::Key_Tab));
    EXPECT_EQ(box->property("focused_button").toInt(), c.after_tab);
    // Backtab is sent as Shift with a tab character, written out because key() supplies no text
    // for this key.
    EXPECT_TRUE(key(Qt::Key_Backtab, Qt::ShiftModifier, "\t"));
    EXPECT_EQ(box->property("focused_button").toInt(), c.after_backtab);
    EXPECT_TRUE(key(Qt::Key_Tab));
    EXPECT_EQ(box->property("focused_button").toInt(), c.after_tab_again);
    // Tab never leaves the box.
    EXPECT_TRUE(focus_inside("message_box"));
    EXPECT_EQ(close_requests, 0);
}

// In a detailed closable box Tab goes from 0 to 1, Backtab wraps from 1 round to 2, and Tab wraps
// back to 1. With a single element both directions stay on it. A plain captive box has none and
// stays at 0, yet the Tab is still accepted.
const TabCase tab_cases[] = {
    {"DetailedClosable", MessageBoxType::detailed, true, 1, 2, 1},
    {"DetailedCaptive", MessageBoxType::detailed, false, 1, 1, 1},
    {"PlainClosable", MessageBoxType::plain, true, 2, 2, 2},
    {"PlainCaptive", MessageBoxType::plain, false, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, MainWindowBoxTabs, ::testing::ValuesIn(tab_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Pointer -----------------------------------------------------------------------------------

TEST_F(MainWindowInput, BackdropClicksRefocusTheirOverlay) {
    const QPoint corner(60, 300);
    ui->show_push("42", 30);
    settle_all();
    // Moves the focus out of the push while it is still shown. Otherwise the push would have it
    // already, and the check after the click would pass even if the click did nothing. The other
    // two prompts are prepared by window_keys_focus() alone.
    find("push_keys")->setFocus(false);
    window_keys_focus();
    QTest::mouseClick(window(), Qt::LeftButton, {}, corner);
    settle_all();
    EXPECT_TRUE(focused("push_keys"));
    ui->close_push();

    ui->show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false);
    settle_all();
    window_keys_focus();
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(4, 300));
    settle_all();
    EXPECT_TRUE(focused("password_input"));
    ui->close_second_factor();

    ui->show_csat();
    settle_all();
    window_keys_focus();
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(4, 300));
    settle_all();
    EXPECT_TRUE(focused("key_handler"));
}

TEST_F(MainWindowInput, EveryBackdropAndTheBoxTakeTheWheel) {
    // Taken before any overlay is shown; the wheel is then tried over the chooser and at a second
    // point near the left edge, to show that the overlay covers more than the middle.
    const QPoint over_chooser = chrome_test::centre(find("chooser_row"));
    for (int scene = 0; scene < 4; ++scene) {
        switch (scene) {
        case 0:
            ui->show_push("42", 30);
            break;
        case 1:
            ui->show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false);
            break;
        case 2:
            ui->show_csat();
            break;
        case 3:
            ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
            break;
        }
        settle_all();
        EXPECT_TRUE(wheel_at(over_chooser)) << scene;
        EXPECT_TRUE(wheel_at(QPoint(4, 470))) << scene;
        // Closes all four whichever was shown, so that each pass starts with no overlay and an
        // accepted wheel belongs to the scene under test.
        ui->close_push();
        ui->close_second_factor();
        ui->close_csat();
        ui->close_captive_message(false);
        settle_all();
    }
}

// --- Tooltip -----------------------------------------------------------------------------------

TEST_F(MainWindowInput, TheSettingsTooltipShowsAfter200ms) {
    QTest::mouseMove(window(), settings_centre());
    settle_all();
    EXPECT_TRUE(tooltip().pending());
    // 150 ms is short of the 200 ms delay and 150 + 60 = 210 is past it, so the two checks close
    // in on the reveal from both sides without stepping exactly onto it.
    step(150);
    EXPECT_FALSE(tooltip().visible());
    step(60);
    EXPECT_TRUE(tooltip().visible());
    EXPECT_EQ(tooltip().text(), QString::fromUtf8("Настройки"));
    EXPECT_TRUE(find("tooltip_layer")->isVisible());

    // Leaving hides it.
    QTest::mouseMove(window(), QPoint(200, 300));
    settle_all();
    EXPECT_FALSE(tooltip().visible());
}

TEST_F(MainWindowInput, APressSuppressesTheTooltipUntilLeaveAndReentry) {
    QTest::mouseMove(window(), settings_centre());
    settle_all();
    QTest::mousePress(window(), Qt::LeftButton, {}, settings_centre());
    settle_all();
    // The press cancels the wait itself, not just the tooltip, so no timer is left to reveal it
    // later.
    EXPECT_FALSE(tooltip().pending());
    EXPECT_FALSE(tooltip().visible());
    QTest::mouseRelease(window(), Qt::LeftButton, {}, settings_centre());
    // A small move inside the button, not a leave. It must not start the wait again, though the
    // 500 ms that follow are well over the delay.
    QTest::mouseMove(window(), settings_centre() + QPoint(2, 2));
    step(500);
    EXPECT_FALSE(tooltip().visible());

    // Only leaving and coming back lifts the suppression, and the full 200 ms are waited out again
    // from the new entry.
    QTest::mouseMove(window(), QPoint(200, 300));
    settle_all();
    QTest::mouseMove(window(), settings_centre());
    settle_all();
    step(150);
    EXPECT_FALSE(tooltip().visible());
    step(60);
    EXPECT_TRUE(tooltip().visible());
}

TEST_F(MainWindowInput, APromptHidesTheTooltipAtOnce) {
    const std::function<void()> prompts[] = {
        [this] { ui->show_push("42", 30); },
        [this] { ui->show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "anna", false); },
        [this] { ui->show_csat(); },
        [this] {
            ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
        },
    };
    int i = 0;
    for (const auto& show_prompt : prompts) {
        // After the first pass the pointer still rests on the button, so it is moved away and back
        // to make each pass start with a new hover.
        QTest::mouseMove(window(), QPoint(200, 300));
        QTest::mouseMove(window(), settings_centre());
        step(250);
        ASSERT_TRUE(tooltip().visible()) << i;
        show_prompt();
        // Settles without stepping the clock, so the tooltip must go at once and not after some
        // delay. `pending` is checked too, or a wait still running could bring it back over the
        // prompt.
        settle_all();
        EXPECT_FALSE(tooltip().visible()) << i;
        EXPECT_FALSE(tooltip().pending()) << i;
        ui->close_push();
        ui->close_second_factor();
        ui->close_csat();
        ui->close_captive_message(false);
        settle_all();
        ++i;
    }
}

TEST_F(MainWindowInput, ALanguageSwitchUnderThePointerShowsTheNewText) {
    QTest::mouseMove(window(), settings_centre());
    step(250);
    ASSERT_TRUE(tooltip().visible());
    // Switches the language while the pointer stays still. The old text must not remain: the
    // tooltip hides and waits its 200 ms once more, counted from the switch and with no new hover,
    // before it shows the new text.
    settings_test::apply_look({false, 1});
    settle_all();
    EXPECT_FALSE(tooltip().visible());
    EXPECT_TRUE(tooltip().pending());
    step(150);
    EXPECT_FALSE(tooltip().visible());
    step(60);
    EXPECT_TRUE(tooltip().visible());
    EXPECT_EQ(tooltip().text(), "Settings");
}

}  // namespace
