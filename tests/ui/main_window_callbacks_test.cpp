// Which user action fires which callback of the main window, on the stepped clock: every callback
// is recorded, each row does one thing as a user would (a click, a key, an accessibility action,
// a pick in a chooser's list) and expects exactly the callbacks it lists, with their arguments.
// Also the clipboard field's set-value action through this window.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QSignalSpy>

#include "main_window_input_support.h"
#include "select_fixture.h"

using chrome_test::accessible;
using main_window_test::MainWindowInput;
using Zorv::UI::MessageBoxType;
using Zorv::UI::WndMainLayout;

namespace {

class MainWindowCallbacks : public MainWindowInput, public select_test::ChooserParts {
protected:
    void SetUp() override {
        MainWindowInput::SetUp();
        record_every_callback();
    }
    void TearDown() override {
        close_opened();
        MainWindowInput::TearDown();
    }

    // Every callback of the window notes its name and arguments; the choosers' also the index
    // that the window's property holds when the callback runs.
    void record_every_callback() {
        auto note = [this](std::string what) { fired.push_back(std::move(what)); };
        auto index = [](int i) { return std::to_string(i); };
        WndMainLayout* w = ui.get();
        ui->on_connect_clicked([=] { note("connect_clicked"); });
        ui->on_settings_requested([=] { note("settings_requested"); });
        ui->on_feedback_requested([=] { note("feedback_requested"); });
        ui->on_request_connection_time([=] { note("request_connection_time"); });
        ui->on_minimize_clicked([=] { note("minimize_clicked"); });
        ui->on_profile_selected([=](int i) {
            note("profile_selected " + index(i) + " at " + index(w->get_profile_index()));
        });
        ui->on_tunnel_group_selected([=](int i) {
            note("tunnel_group_selected " + index(i) + " at " + index(w->get_tunnel_group_index()));
        });
        ui->on_captive_dismissed([=] { note("captive_dismissed"); });
        ui->on_push_rejected([=] { note("push_rejected"); });
        ui->on_push_retry_requested([=] { note("push_retry_requested"); });
        ui->on_push_timed_out([=] { note("push_timed_out"); });
        ui->on_second_factor_submitted([=](QString, QString) { note("second_factor_submitted"); });
        ui->on_second_factor_rejected([=] { note("second_factor_rejected"); });
        ui->on_second_factor_login_added([=](QString) { note("second_factor_login_added"); });
        ui->on_second_factor_login_removed([=](int) { note("second_factor_login_removed"); });
        ui->on_second_factor_login_selected([=](int) { note("second_factor_login_selected"); });
        ui->on_csat_submitted([=](int, QString) { note("csat_submitted"); });
        ui->on_csat_rejected([=] { note("csat_rejected"); });
    }

    void click(const char* name) {
        QTest::mouseClick(window(), Qt::LeftButton, {}, chrome_test::centre(find(name)));
        settle_all();
    }
    QQuickItem* chooser(const char* name) const { return find(name); }
    // Opens the chooser's list with a click on its box and picks the row `row` with a click.
    void pick(const char* chooser_name, int row) {
        QQuickItem* box = chooser(chooser_name);
        ASSERT_TRUE(box);
        click_box(box);
        ASSERT_TRUE(popup(box)) << "the list did not open";
        const auto found = rows(box);
        ASSERT_GT(found.size(), row);
        click_in_popup(box, found[row], QPointF(50, 20));
        settle_all();
    }

public:
    // The rows reach the fixture's helpers through these.
    void do_click(const char* name) { click(name); }
    void do_pick(const char* name, int row) { pick(name, row); }
    void do_key(int code, const char* text) { key(code, Qt::NoModifier, QString::fromLatin1(text)); }
    void do_focus(const char* name) {
        find(name)->forceActiveFocus(Qt::TabFocusReason);
        settle_all();
    }
    // The default action of the accessible element of the item named `name`.
    void do_press(const char* name) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(find(name));
        ASSERT_TRUE(button) << name;
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle_all();
    }
    void do_step(int ms) { step(ms); }
    void do_profile_index(int index) {
        ui->set_profile_index(index);
        step(16);
    }
    void do_status(int status) {
        ui->set_status(Zorv::UI::ConnectionStatus::Value(status));
        settle_all();
    }
    void do_hide() {
        ui->hide();
        settle_all();
    }
    void do_show() {
        ui->show();
        settle_all();
    }

protected:
    std::vector<std::string> fired;
};

struct CallbackCase {
    const char* name;
    std::function<void(WndMainLayout&)> setup;
    std::function<void(MainWindowCallbacks&)> action;
    std::vector<std::string> expected;
};

class MainWindowCallbackRows : public MainWindowCallbacks,
                               public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(MainWindowCallbackRows, FireExactlyWhatTheUserDid) {
    const CallbackCase& c = GetParam();
    if (c.setup) {
        c.setup(*ui);
        settle_all();
    }
    fired.clear();
    c.action(*this);
    settle_all();
    EXPECT_EQ(fired, c.expected);
}

using Fixture = MainWindowCallbacks;
using Strings = std::vector<std::string>;

const auto profiles = [](WndMainLayout& w) { w.set_profiles({"Офис", "Дом", "Дача"}); };

const CallbackCase callback_cases[] = {
    // The connect button: its click, its keys, its accessibility action; not while it is
    // disabled (disconnecting) nor under a prompt, whose backdrop takes the click.
    {"ConnectClick", nullptr, [](Fixture& f) { f.do_click("connect_area"); },
     Strings{"connect_clicked"}},
    {"ConnectSpace", nullptr,
     [](Fixture& f) {
         f.do_focus("connect_keys");
         f.do_key(Qt::Key_Space, " ");
     },
     Strings{"connect_clicked"}},
    {"ConnectAccessibility", nullptr, [](Fixture& f) { f.do_press("connect_accessible"); },
     Strings{"connect_clicked"}},
    {"ConnectWhileDisconnecting", [](WndMainLayout& w) { w.set_status(Zorv::UI::ConnectionStatus::Disconnecting); },
     [](Fixture& f) { f.do_click("connect_area"); }, Strings{}},
    {"ConnectUnderThePush", [](WndMainLayout& w) { w.show_push("42", 30); },
     [](Fixture& f) { f.do_click("connect_area"); }, Strings{}},
    {"ConnectUnderTheRating", [](WndMainLayout& w) { w.show_csat(); },
     [](Fixture& f) { f.do_press("connect_accessible"); }, Strings{}},
    // The feedback link works only while connected.
    {"FeedbackWhileConnected", [](WndMainLayout& w) { w.set_status(Zorv::UI::ConnectionStatus::Connected); },
     [](Fixture& f) { f.do_click("feedback_link"); }, Strings{"feedback_requested"}},
    {"FeedbackWhileDisconnected", nullptr, [](Fixture& f) { f.do_click("feedback_link"); },
     Strings{}},
    // The connection time asks for its base times each time it becomes active, then on every
    // tick until it is answered; a disconnected window asks nothing.
    {"ConnectionTimeOnConnect", nullptr,
     [](Fixture& f) {
         f.do_status(4);
         f.do_step(1010);
     },
     Strings{"request_connection_time", "request_connection_time"}},
    {"ConnectionTimeAgainAfterAReconnect", [](WndMainLayout& w) { w.set_status(Zorv::UI::ConnectionStatus::Connected); },
     [](Fixture& f) {
         f.do_status(0);
         f.do_status(2);
         f.do_status(4);
     },
     Strings{"request_connection_time"}},
    {"NoConnectionTimeWhileDisconnected", nullptr, [](Fixture& f) { f.do_step(3000); },
     Strings{}},
    // A hidden window's time waits; showing it asks once, at once.
    {"NoConnectionTimeWhileHidden", [](WndMainLayout& w) { w.set_status(Zorv::UI::ConnectionStatus::Connected); },
     [](Fixture& f) {
         f.do_hide();
         for (int second = 0; second < 3; ++second)
             f.do_step(1010);
         f.do_show();
     },
     Strings{"request_connection_time"}},
    {"ConnectionTimeAtTheShowAfterAConnectWhileHidden", nullptr,
     [](Fixture& f) {
         f.do_hide();
         f.do_status(4);
         f.do_step(1010);
         f.do_show();
     },
     Strings{"request_connection_time"}},
    // The title bar's minimise button, not under a prompt or the box.
    {"MinimiseClick", nullptr, [](Fixture& f) { f.do_click("minimize_button"); },
     Strings{"minimize_clicked"}},
    {"MinimiseUnderThePush", [](WndMainLayout& w) { w.show_push("42", 30); },
     [](Fixture& f) { f.do_click("minimize_button"); }, Strings{}},
    {"MinimiseUnderTheBox",
     [](WndMainLayout& w) {
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
     },
     [](Fixture& f) { f.do_click("minimize_button"); }, Strings{}},
    // A pick in the profile list: the index is the window's before the callback runs.
    {"ProfilePicked", profiles, [](Fixture& f) { f.do_pick("profile_chooser", 1); },
     Strings{"profile_selected 1 at 1"}},
    {"ProfilePickedAgain",
     [](WndMainLayout& w) {
         w.set_profiles({"Офис", "Дом", "Дача"});
         w.set_profile_index(2);
     },
     [](Fixture& f) { f.do_pick("profile_chooser", 0); }, Strings{"profile_selected 0 at 0"}},
    {"ProfileIndexWrittenByTheController", profiles,
     [](Fixture& f) {
         f.do_profile_index(2);
     },
     Strings{}},
    {"TunnelGroupPicked",
     [](WndMainLayout& w) {
         w.set_app_mode(Zorv::UI::AppMode::Value(1));
         w.set_tunnel_groups({"Офис", "Склад"});
     },
     [](Fixture& f) { f.do_pick("tunnel_group_chooser", 1); },
     Strings{"tunnel_group_selected 1 at 1"}},
    // The settings button and the box's button, for completeness of the table.
    {"SettingsClick", nullptr, [](Fixture& f) { f.do_click("settings_area"); },
     Strings{"settings_requested"}},
    {"BoxButton",
     [](WndMainLayout& w) {
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
     },
     [](Fixture& f) { f.do_click("message_action_area"); }, Strings{"captive_dismissed"}},
    {"BoxButtonAccessibility",
     [](WndMainLayout& w) {
         w.show_message_box("Нет связи", "Закрыть", true, MessageBoxType::plain, "", "");
     },
     [](Fixture& f) { f.do_press("message_action_accessible"); }, Strings{"captive_dismissed"}},
    {"CaptiveBoxButtonAccessibility",
     [](WndMainLayout& w) { w.show_message_box("Нет связи", "", false, MessageBoxType::plain, "", ""); },
     [](Fixture& f) { f.do_press("message_action_accessible"); }, Strings{}},
    {"CaptiveBoxButton",
     [](WndMainLayout& w) { w.show_message_box("Нет связи", "", false, MessageBoxType::plain, "", ""); },
     [](Fixture& f) { f.do_click("message_action_area"); }, Strings{}},
};

INSTANTIATE_TEST_SUITE_P(Table, MainWindowCallbackRows, ::testing::ValuesIn(callback_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowCallbacks, ARefusedChooserOpensNoListAndReportsNothing) {
    ui->set_profiles({"Офис", "Дом"});
    int asked = 0;
    ui->on_chooser_action_allowed([&] {
        ++asked;
        return false;
    });
    settle_all();
    click_box(chooser("profile_chooser"));
    EXPECT_GE(asked, 1);
    EXPECT_FALSE(popup(chooser("profile_chooser")));
    EXPECT_TRUE(fired.empty());
}

// The clipboard field (the message box's copy text) takes an assistive technology's new value
// and reports it as edited; the window reacts to nothing of it.
TEST_F(MainWindowCallbacks, TheClipboardFieldsSetValueReplacesTheCopiedText) {
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::detailed, "01-0042-0",
                         "Ошибка");
    settle_all();
    QAccessibleInterface* field = clipboard_field();
    ASSERT_TRUE(field);
    QObject* source = find("message_copy_source");
    QSignalSpy edited(source, SIGNAL(textEdited()));
    field->setText(QAccessible::Value, "01-0042-1");
    settle_all();
    EXPECT_EQ(source->property("text").toString(), "01-0042-1");
    EXPECT_EQ(field->text(QAccessible::Value), "01-0042-1");
    EXPECT_EQ(edited.count(), 1);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(root_flag("message_box_shown"));
    EXPECT_TRUE(focus_inside("message_box"));

    // The next box shows its own text again.
    ui->show_message_box("Нет связи", "Закрыть", true, MessageBoxType::detailed, "01-0042-2",
                         "Ошибка");
    settle_all();
    EXPECT_EQ(source->property("text").toString(),
              QString::fromUtf8("01-0042-2\nОшибка\nНет связи"));
}

}  // namespace
