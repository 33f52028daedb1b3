// The main window's controller on its real view: construction, the profile list, the handlers of
// the view's callbacks, the status and language slots, messages and errors, opening and the close
// request, with a GuiMain of the test's own and the other windows faked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "common/profileUpdater.h"
#include "common/zorv_error_interpreter.h"
#include "common/zorv_lng.h"
#include "fake_connect.h"
#include "fake_tray.h"
#include "gui_clock.h"
#include "gui_common.h"
#include "main_window_controller_support.h"
#include "session_state.h"
#include "statusUpdater.h"
#include "views/theme.h"
#include "views/wnd_main_layout_bridge.h"

using namespace main_window_controller_test;
using zorv_test::app_core::ConnectCalls;
using zorv_test::app_core::DisconnectCalls;
namespace tray = zorv_test::tray;

namespace {

using Controller = MainWindowControllerTest;

// The expected presentation comes from the fixture: SetUp puts Presentation() into g_GuiContext
// and zeroes needCompliance before it constructs the controller, so status 0 shows the first entry
// of group 0. Its dark colour 0xFF808080 splits into alpha FF and 80 for red, green and blue,
// while QColor takes the alpha last.
TEST_F(Controller, ConstructionLeavesTheWindowHiddenAndShowsTheLastStatus) {
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller->isOpen());
    EXPECT_EQ(view->get_app_mode(), Zorv::UI::AppMode::Certificate);
    EXPECT_EQ(view->get_status(), 0);
    EXPECT_EQ(view->get_status_info().ru, "Отключено");
    EXPECT_EQ(view->get_status_info().color, QColor(0x80, 0x80, 0x80, 0xFF));
    // The list is filled by the first opening, not by the construction.
    EXPECT_TRUE(profileNames().isEmpty());
    EXPECT_EQ(controller->window(), window);
    EXPECT_FALSE(controller->isPushPromptOpen());
    EXPECT_FALSE(controller->isSecondFactorPromptOpen());
}

// The rows share one controller, so each also checks that update() replaces what the previous row
// left in the list. Once a profile is skipped, list rows and profile ids no longer match, which is
// why the index and the ids are checked separately.
TEST_F(Controller, ProfileListSkipsUnusableProfilesAndSelectsTheActiveOne) {
    const struct Row {
        const char* name;
        std::vector<Profile> profiles;
        int32_t inUse;
        QStringList names;
        // The list row of the active profile, not its id: in the fourth case profile 2 is active
        // and stands in row 1, because profile 1 is skipped. It is -1 when the active profile is
        // not listed.
        int index;
        // The profile id behind each list row, in row order. A pick in the list is translated
        // through this mapping.
        std::vector<int32_t> ids;
    } rows[] = {
        {"all skipped", {WithoutCertificate(0), WithoutAddress(1)}, 0, {}, -1, {}},
        {"empty store", {}, -1, {}, -1, {}},
        {"the active one skipped",
         {Listed(0, "дом"), WithoutCertificate(1), Listed(2, "office")}, 1, {"дом", "office"}, -1, {0, 2}},
        {"the active one listed",
         {Listed(0, "дом"), WithoutAddress(1), Listed(2, "office")}, 2, {"дом", "office"}, 1, {0, 2}},
        {"no name: the certificate's common name", {Listed(0, "", "Иванов И. И.")}, 0, {"Иванов И. И."}, 0, {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetStore(row.profiles, row.inUse);
        // Nothing is drained before the checks below, so update() has to write the list before it
        // returns.
        controller->update();
        EXPECT_EQ(profileNames(), row.names);
        EXPECT_EQ(view->get_profile_index(), row.index);
        EXPECT_EQ(controller->rowProfileIds(), row.ids);

        // Outside the list nothing changes; inside it the row's profile becomes the active one and
        // the list follows once the announcement's closure ran.
        for (int outside : {-1, int(row.ids.size()), 100}) {
            // With an empty list the three values are -1, 0 and 100, so even row 0 is refused.
            // With ids {0, 2} the first index past the end is 2, which must not be mistaken for
            // profile id 2.
            view->invoke_profile_selected(outside);
            drain();
            EXPECT_EQ(WithProfileConfig([](ProfileConfig& s) { return s.in_use; }), row.inUse);
        }
        if (!row.ids.empty()) {
            // The store is checked before the drain, because the handler itself has to write
            // in_use; the list's index is checked after it. In the third case in_use goes from 1
            // to 0 and the index from -1 to 0.
            view->invoke_profile_selected(0);
            EXPECT_EQ(WithProfileConfig([](ProfileConfig& s) { return s.in_use; }), row.ids[0]);
            drain();
            EXPECT_EQ(view->get_profile_index(), 0);
        }
    }
}

// A binding or handler of the view that reads the store while the list changes must find the
// store's lock free.
TEST_F(Controller, TheListIsWrittenAfterTheStoreLockIsReleased) {
    SetStore({Listed(0, "дом"), Listed(1, "office")}, 1);
    // The window carries the bridge as a plain QObject in a property; the cast gives null if the
    // property is absent or holds another type, so the test stops here instead of connecting to
    // nothing.
    auto* bridge = qobject_cast<Zorv::UI::WndMainLayoutBridge*>(window->property("bridge").value<QObject*>());
    ASSERT_TRUE(bridge);
    std::vector<bool> lockFree;
    // Connected without a receiver object, the lambda runs directly inside each emission, so it
    // sees the lock as it is at the very moment the view changes. It gives the lock back at once,
    // since the controller may need it again after the signal.
    const auto probe = [&lockFree] {
        const bool free = g_mx_ProfileLocker.try_lock();
        if (free)
            g_mx_ProfileLocker.unlock();
        lockFree.push_back(free);
    };
    QObject::connect(bridge, &Zorv::UI::WndMainLayoutBridge::profiles_changed, probe);
    QObject::connect(bridge, &Zorv::UI::WndMainLayoutBridge::profile_index_changed, probe);
    // The probes have to be connected before this call, as the first opening is what fills the
    // list.
    controller->openFocused();
    // Two entries mean two emissions in all, and a false would mean that a change was announced
    // while the store was still locked.
    EXPECT_EQ(lockFree, (std::vector<bool>{true, true}));
    EXPECT_EQ(profileNames(), (QStringList{"дом", "office"}));
    EXPECT_EQ(view->get_profile_index(), 1);
}

enum class Shown { Hidden, Visible, Minimised };
enum class Act { Connect, Settings, Chooser };

// Each row brings the client to a status and the window to a state, invokes one callback and
// counts the effects. The same connect callback connects at status 0 and disconnects at statuses 1
// to 6; on a hidden window no callback has an effect, whatever the status.
TEST_F(Controller, HandlersUnminimiseFirstAndActOnlyOnAUsableWindow) {
    const struct Row {
        const char* name;
        Shown shown;
        int status;
        Act act;
        int connects;
        int disconnects;
        bool settingsOpened;
        bool chooserAnswer;
    } rows[] = {
        {"hidden: no connect", Shown::Hidden, 0, Act::Connect, 0, 0, false, false},
        {"hidden: no disconnect", Shown::Hidden, 4, Act::Connect, 0, 0, false, false},
        {"hidden: no settings", Shown::Hidden, 0, Act::Settings, 0, 0, false, false},
        {"hidden: chooser refused", Shown::Hidden, 0, Act::Chooser, 0, 0, false, false},
        {"disconnected: connect", Shown::Visible, 0, Act::Connect, 1, 0, false, false},
        {"disconnecting: disconnect", Shown::Visible, 1, Act::Connect, 0, 1, false, false},
        {"connecting: disconnect", Shown::Visible, 2, Act::Connect, 0, 1, false, false},
        {"checks: disconnect", Shown::Visible, 3, Act::Connect, 0, 1, false, false},
        {"connected: disconnect", Shown::Visible, 4, Act::Connect, 0, 1, false, false},
        {"state 5: disconnect", Shown::Visible, 5, Act::Connect, 0, 1, false, false},
        {"state 6: disconnect", Shown::Visible, 6, Act::Connect, 0, 1, false, false},
        {"visible: settings", Shown::Visible, 0, Act::Settings, 0, 0, true, false},
        {"visible: chooser allowed", Shown::Visible, 0, Act::Chooser, 0, 0, false, true},
        {"minimised: restored, then connects", Shown::Minimised, 0, Act::Connect, 1, 0, false, false},
        {"minimised: restored, then settings", Shown::Minimised, 0, Act::Settings, 0, 0, true, false},
        {"minimised: restored, then chooser", Shown::Minimised, 0, Act::Chooser, 0, 0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zorv_test::app_core::Reset();
        journal->clear();
        // The status only reaches the view through a posted closure, so the drain has to come
        // before the check of the view's status, and both before the callback that depends on it.
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus(row.status));
        drain();
        ASSERT_EQ(view->get_status(), row.status);
        if (row.shown == Shown::Hidden) {
            view->hide();
        } else {
            controller->openFocused();
            if (row.shown == Shown::Minimised) {
                view->set_minimized(true);
                // The wait lets the window system's state change arrive; acting earlier could test
                // a window that is not yet minimised.
                ASSERT_TRUE(ui_test::wait_until([&] { return view->is_minimized(); }));
                EXPECT_FALSE(controller->isOpen());
            }
        }
        // Stays false for the connect and settings rows, which is why these list false as their
        // chooser answer.
        bool answer = false;
        switch (row.act) {
        case Act::Connect: view->invoke_connect_clicked(); break;
        case Act::Settings: view->invoke_settings_requested(); break;
        case Act::Chooser: answer = view->invoke_chooser_action_allowed(); break;
        }
        drain();
        EXPECT_EQ(int(ConnectCalls().size()), row.connects);
        // Only disconnects with the reason given for the user's request are counted, so a
        // disconnect for another reason does not disturb the result.
        int guiDisconnects = 0;
        for (const auto& call : DisconnectCalls())
            guiDisconnects += call.reason == "GUI requested disconnect";
        EXPECT_EQ(guiDisconnects, row.disconnects);
        const std::vector<std::string> all = entries();
        // The prefix match accepts the journal entry whatever arguments follow the name, and looks
        // for its presence, not for how often it occurs.
        EXPECT_EQ(std::any_of(all.begin(), all.end(),
                              [](const std::string& e) { return e.rfind("settings.openFocused", 0) == 0; }),
                  row.settingsOpened)
            << ::testing::PrintToString(entries());
        EXPECT_EQ(answer, row.chooserAnswer);
        // For the minimised rows this shows that the handler restored the window itself, since
        // nothing else in the row does so after the minimising.
        EXPECT_FALSE(view->is_minimized());
        // Back to a disconnected idle client for the next row.
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
        // These flags and the attempt state are shared by the whole process; left as they are, a
        // row that connected or disconnected would change what the next row's callback does.
        zorv_test::SetThreadRunning(false);
        zorv_test::SetDisconnecting(false);
        zorv_test::SetStopFlag(false);
        view->hide();
    }
}

// A script named xdg-open stands in for the desktop's opener: it appends its arguments to a log,
// one line per call, and the test counts the lines.
TEST_F(Controller, FeedbackOpensThePageOnlyWhenConnected) {
    const std::string log = folder.file("xdg-open.log");
    const std::string script = folder.file("xdg-open");
    ASSERT_TRUE(zorv_test::write_file(script, "#!/bin/sh\necho \"$@\" >> '" + log + "'\n"));
    // Without the execute permission the search through PATH would pass the script over.
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    const char* path = std::getenv("PATH");
    // The test's folder goes first so that its xdg-open is found before an installed one; the rest
    // of PATH stays so that other commands can still be found.
    zorv_test::ScopedEnv searchPath("PATH", (folder.path() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    const struct Row {
        int state;
        int opened;  // lines in the log so far
    } rows[] = {{Zorv::ConnectionSession::Idle, 0}, {Zorv::ConnectionSession::Connecting, 0}, {Zorv::ConnectionSession::Connected, 1}};
    // The log is never emptied, so the expected counts are running totals: 0 after idle, still 0
    // after connecting, and 1 after connected.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        zorv_test::SetAttemptState(row.state);
        view->invoke_feedback_requested();
        // The log is read without waiting, so the script has to have written its line by the time
        // the handler returns.
        const std::string lines = zorv_test::read_file(log);
        EXPECT_EQ(int(std::count(lines.begin(), lines.end(), '\n')), row.opened) << lines;
    }
    EXPECT_NE(zorv_test::read_file(log).find("http"), std::string::npos);
}

// The view gets two times, when the connection was made and the present moment. The second cannot
// be known exactly, so it is held between two clock readings taken just before and just after the
// request.
TEST_F(Controller, ConnectionTimeIsAskedInWholeMonotonicMilliseconds) {
    auto* bridge = qobject_cast<Zorv::UI::WndMainLayoutBridge*>(window->property("bridge").value<QObject*>());
    ASSERT_TRUE(bridge);
    QSignalSpy times(bridge, &Zorv::UI::WndMainLayoutBridge::set_connection_time);
    // Nothing is drained, so the view has not heard of the new status; the answer is compared with
    // the time kept by StatusUpdater, which this call sets.
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
    const Zorv::Clock::Reading before = Zorv::Clock::Monotonic();
    view->invoke_request_connection_time();
    const Zorv::Clock::Reading after = Zorv::Clock::Monotonic();
    ASSERT_EQ(times.count(), 1);
    // Joins seconds and nanoseconds, then drops the fraction of a millisecond: 12 s and 345678901
    // ns become 12345 ms. Cutting both bounds the same way as the reported value keeps the
    // comparisons valid even within one millisecond.
    const auto ms = [](const Zorv::Clock::Reading& r) { return (r.sec * 1'000'000'000 + r.nsec) / 1'000'000; };
    EXPECT_EQ(times[0][0].toDouble(), double(Zorv::StatusUpdater::connectedAt() / 1'000'000));
    EXPECT_GE(times[0][1].toDouble(), double(ms(before)));
    EXPECT_LE(times[0][1].toDouble(), double(ms(after)));
    EXPECT_GE(times[0][1].toDouble(), times[0][0].toDouble());
}

// needCompliance picks the group and the status picks the entry within it. The groups hold three
// entries, so the status is not used as a plain index: status 4 shows the third entry.
TEST_F(Controller, StatusSlotPostsAndThePresentationFollowsTheComplianceGroup) {
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
    // Only posted so far.
    EXPECT_EQ(view->get_status(), 0);
    drain();
    EXPECT_EQ(view->get_status(), 4);
    EXPECT_EQ(view->get_status_info().ru, "Подключено");
    EXPECT_EQ(view->get_status_info().en, "Connected");
    EXPECT_EQ(view->get_status_info().color, QColor(0x20, 0xC0, 0x40, 0xFF));
    // The light colour 0x8010A030 is stored with the alpha first: alpha 80, red 10, green A0, blue
    // 30. An opaque colour alone would not show a lost or misplaced alpha.
    EXPECT_EQ(view->get_status_info().color_light, QColor(0x10, 0xA0, 0x30, 0x80));

    g_GuiContext.needCompliance = 1;
    // The same status is sent again on purpose: the presentation has to be looked up anew even
    // though the status number does not change.
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
    drain();
    EXPECT_EQ(view->get_status_info().ru, "Подключено*");

    // Settings without the group: an empty record, and the next status still arrives.
    g_GuiContext.settings = Zorv::AppSettings{};
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connecting);
    drain();
    EXPECT_EQ(view->get_status(), 2);
    // With no groups to look in, the lookup must not read past the end; the texts and colours of
    // the previous status must not linger either.
    EXPECT_EQ(view->get_status_info(), Zorv::UI::ConnectionStatusData{});
}

// Unlike the status slot, the language slot posts nothing: the theme changes before the call
// returns and the loop's queue stays empty.
TEST_F(Controller, LanguageSlotActsAtOnce) {
    auto& theme = view->global<Zorv::UI::Theme>();
    EXPECT_EQ(theme.get_language_index(), 0);
    Zorv::uiLanguageChanged(1);
    EXPECT_EQ(theme.get_language_index(), 1);
    EXPECT_EQ(loop->pending(), 0u);
    Zorv::uiLanguageChanged(0);
    EXPECT_EQ(theme.get_language_index(), 0);
}

TEST_F(Controller, ASlotClosureAfterDestructionChangesNothing) {
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
    Zorv::detail::ProfileUpdater::profileChanged(0);
    // Makes sure that closures are really waiting; with an empty queue the drain below would prove
    // nothing.
    ASSERT_GT(loop->pending(), 0u);
    // Shared ownership keeps the view alive after the controller is gone, so its values can still
    // be read.
    std::shared_ptr<Zorv::UI::WndMainLayout> kept = view;
    controller.reset();
    // The closures now run without their controller: they have to notice that and leave the view
    // at status 0 with an empty list.
    drain();
    EXPECT_EQ(kept->get_status(), 0);
    EXPECT_TRUE(kept->get_profiles().isEmpty());
    // And after the destruction the slots are gone.
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
    drain();
    EXPECT_EQ(kept->get_status(), 0);
}

// A snapshot of the message box's properties, so that a whole expected box fits into one table
// row.
struct Box {
    QString title, text, detail, button;
    int type;
    bool shown;
};

// Properties are read by name. A name the item does not have gives an empty string, 0 or false
// instead of an error, so a renamed property shows up as a wrong value in the tests.
Box BoxOf(QQuickItem* box) {
    return {box->property("title").toString(), box->property("text").toString(),
            box->property("detail").toString(), box->property("button_text").toString(),
            box->property("type").toInt(), box->property("shown").toBool()};
}

TEST_F(Controller, MessagesAndErrorsInBothLanguages) {
    // Has to come before the table, whose expected titles and descriptions are taken from the
    // interpreter while the rows are built.
    ASSERT_TRUE(g_errorInterpreter->loadFromJson(ZORV_ERROR_CATALOGUE));
    const std::string known = "01-0001-0";
    const struct Row {
        int language;
        std::function<void(Zorv::UI::WindowMain&)> show;
        Box expected;
    } rows[] = {
        {0, [](auto& c) { c.showMessage("Текст <b>как есть</b>"); },
         {"Зорвлинк", "Текст <b>как есть</b>", "", "Закрыть", 1, true}},
        {1, [](auto& c) { c.showMessage("Plain"); }, {"Zorvlink", "Plain", "", "Close", 1, true}},
        {0, [known](auto& c) { c.showError(known); },
         {QString::fromStdString(g_errorInterpreter->getTitle(known, ZorvErrorInterpreter::Russian)),
          QString::fromStdString(g_errorInterpreter->getDescription(known, ZorvErrorInterpreter::Russian)),
          "01-0001-0", "Закрыть", 1, true}},
        {1, [known](auto& c) { c.showError(known); },
         {QString::fromStdString(g_errorInterpreter->getTitle(known, ZorvErrorInterpreter::English)),
          QString::fromStdString(g_errorInterpreter->getDescription(known, ZorvErrorInterpreter::English)),
          "01-0001-0", "Close", 1, true}},
        {0, [](auto& c) { c.showError("99-9999-9"); }, {"", "", "99-9999-9", "Закрыть", 1, true}},
    };
    // The box is closed before each row, so finding it shown is this row's doing. No drain follows
    // the call, so the box has to be filled at once. An unknown code leaves title and text empty
    // but still appears as the detail.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        SetUILanguage(row.language);
        view->close_captive_message(false);
        row.show(*controller);
        const Box box = BoxOf(this->box());
        EXPECT_EQ(box.title, row.expected.title);
        EXPECT_EQ(box.text, row.expected.text);
        EXPECT_EQ(box.detail, row.expected.detail);
        EXPECT_EQ(box.button, row.expected.button);
        EXPECT_EQ(box.type, row.expected.type);
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(view->global<Zorv::UI::Theme>().get_language_index(), row.language);
    }
    // The UI language outlives the test, so it is set back for the tests that follow.
    SetUILanguage(0);
    // The expected texts come from the same interpreter, so a code missing from the catalogue
    // would compare empty with empty and pass; this check rules that out.
    EXPECT_FALSE(g_errorInterpreter->getTitle(known).empty());
}

// A profile switch the disk does not take (a read-only settings folder): the switch stands in
// memory and in the list, cfg.ini stays whole, and the message box says so once, in the UI
// language.
TEST_F(Controller, AProfileSwitchThatCannotBeSavedIsShownAndKept) {
    SetStore({Listed(0, "дом"), Listed(1, "office")}, 0);
    // Writes a good cfg.ini while the folder still takes writes; its content is what the file is
    // compared with after each failed save.
    ASSERT_EQ(SaveConfig(false), 0);
    const std::string cfg = folder.file("cfg.ini");
    const std::string old = zorv_test::read_file(cfg);
    // Fills the list first, because a pick outside the list changes nothing.
    controller->update();
    const zorv_test::ReadOnlyFolder readOnly(folder.path());
    ASSERT_EQ(readOnly.error(), "");
    const struct Row {
        int language;
        // Serves as both the list row and the profile id, which are equal here since neither
        // profile is skipped. Starting from profile 0, the rows pick 1 and then 0, so each is a
        // real switch that has to be saved.
        int row;
        QString text;
        QString title;
    } rows[] = {
        {0, 1, "Не удалось сохранить изменения профиля: после перезапуска программы их не будет.", "Зорвлинк"},
        {1, 0, "Could not save the profile changes: they will be gone once the client restarts.", "Zorvlink"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        SetUILanguage(row.language);
        view->close_captive_message(false);
        // The box must be closed before the pick, or the first row's message could pass for the
        // second's.
        ASSERT_FALSE(BoxOf(box()).shown);
        view->invoke_profile_selected(row.row);
        drain();
        EXPECT_EQ(WithProfileConfig([](ProfileConfig& s) { return s.in_use; }), row.row);
        EXPECT_EQ(view->get_profile_index(), row.row);
        const Box shown = BoxOf(box());
        EXPECT_TRUE(shown.shown);
        EXPECT_EQ(shown.text, row.text);
        EXPECT_EQ(shown.title, row.title);
        EXPECT_EQ(zorv_test::read_file(cfg), old);
    }
    SetUILanguage(0);
}

TEST_F(Controller, OpenFocusedActivatesOnlyAHiddenWindowAndIsOpenFollowsTheState) {
    // The probe lets the recording tray note whether the window was visible at the moment of each
    // activation, which tells the order of activating and showing.
    tray::SetWindowProbe([this] { return window->isVisible(); });
    SetStore({Listed(0, "дом")}, 0);
    controller->openFocused();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(controller->isOpen());
    EXPECT_EQ(profileNames(), QStringList{"дом"});
    controller->openFocused();
    const std::vector<tray::Call> calls = tray::CallsOf(tray::Call::ActivateApplication);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].flag);  // hidden
    // The application is activated while the window is still hidden, so the activation comes
    // before the show.
    EXPECT_FALSE(calls[0].windowVisible);
    EXPECT_FALSE(calls[1].flag);
    EXPECT_TRUE(calls[1].windowVisible);

    view->set_minimized(true);
    ASSERT_TRUE(ui_test::wait_until([&] { return view->is_minimized(); }));
    EXPECT_FALSE(controller->isOpen());
    // Restores a minimised window before it returns; openFocused does the same further down.
    controller->confirmShownByInput();
    EXPECT_FALSE(view->is_minimized());
    EXPECT_TRUE(controller->isOpen());
    view->set_minimized(true);
    ASSERT_TRUE(ui_test::wait_until([&] { return view->is_minimized(); }));
    controller->openFocused();
    EXPECT_TRUE(controller->isOpen());
    view->hide();
    EXPECT_FALSE(controller->isOpen());
    // The probe captures this fixture, so it must not stay behind once the test object is gone.
    tray::SetWindowProbe(nullptr);
}

TEST_F(Controller, CloseRejectsThePushThenTheSecondFactorThenClosesSettings) {
    // Writes the disconnects into the same journal as the other windows' calls, so that their
    // order relative to the closing of the settings window can be compared.
    zorv_test::app_core::SetDisconnectHook([this](const zorv_test::app_core::DisconnectCall& call) {
        journal->record("core", "Disconnect", {call.reason});
    });
    // The settings window is opened first so that closing the main window has something to close.
    gui->showSettingsWindow();
    drain();
    controller->openFocused();
    GatedConnect& connect = useGatedConnect();
    gui->setConnection(true, false);
    ASSERT_EQ(connect.grants.load(), 1);
    // The attempt asks for the second factor; GuiMain's own step for it is dropped, the prompt
    // goes to this window.
    ASSERT_TRUE(gui->showSecondFactor(Zorv::AuthSecondFactorController::OTP, connect.last()));
    loop->dropAll();
    controller->showSecondFactor(Zorv::AuthSecondFactorController::OTP, connect.last());
    controller->showPush("42", 60);
    ASSERT_TRUE(controller->isPushPromptOpen());
    ASSERT_TRUE(controller->isSecondFactorPromptOpen());
    // Drops what the opening steps recorded; from here on the journal holds only what the close
    // request causes.
    journal->clear();

    window->close();
    drain();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller->isPushPromptOpen());
    EXPECT_FALSE(controller->isSecondFactorPromptOpen());
    // Keeps only the disconnects and the settings window's close; the exact comparison then checks
    // their order and that none occurs twice. The two disconnects are told apart by their reasons,
    // the push's first.
    std::vector<std::string> order;
    for (const std::string& entry : entries())
        if (entry.rfind("core.", 0) == 0 || entry == "settings.close")
            order.push_back(entry);
    EXPECT_EQ(order, (std::vector<std::string>{"core.Disconnect(GUI requested disconnect)",
                                               "core.Disconnect(Second factor dialog closed by user)",
                                               "settings.close"}));
    EXPECT_EQ(gui->pushStateNow(), GuiMain::PushCancelled);
    // The hook captures this fixture as well and has to be removed before the test ends.
    zorv_test::app_core::SetDisconnectHook(nullptr);
    // The controller and its view stay; the window opens again.
    controller->openFocused();
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
