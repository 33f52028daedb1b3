// The tray popup menu's controller with its real view (offscreen) on a GuiMain of the test's own:
// a UI loop run by hand, the recording windows, Connect and Disconnect, and the fake service
// behind the unregistration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>

#include "common/profileUpdater.h"
#include "common/zorv_log.h"
#include "fake_service.h"
#include "gui_clock.h"
#include "gui_main_fixture.h"
#include "utils/utl_ipc_af_client.h"
#include "views/connection_status_data.h"
#include "zorv_windows/wndTrayMenu.h"

namespace {

using namespace zorv_test::appcore;
using Zorv::GUIStatus;
using Zorv::UI::ConnectionStatusData;

// The menu's view as the user meets it: its toolkit window and the bridge the markup reads.
QQuickWindow* MenuWindow() {
    // Windows without a `bridge` property, or whose bridge is null, drop out before the class name
    // is read. The class name is compared by its ending, so a namespace in front of it does not
    // matter.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->property("bridge").value<QObject*>() &&
            QString(quick->property("bridge").value<QObject*>()->metaObject()->className())
                .endsWith("WndTrayLayoutBridge"))
            return quick;
    }
    // Also the normal answer once the menu is destroyed; ChangesAfterDestructionDoNothing relies
    // on it.
    return nullptr;
}
// Looked up afresh on each call, so no test keeps a bridge pointer across the menu's destruction.
// It is null without a menu window, and the helpers below dereference it unchecked: call them only
// while the menu exists.
QObject* Bridge() {
    QQuickWindow* window = MenuWindow();
    return window ? window->property("bridge").value<QObject*>() : nullptr;
}
// Calls the bridge's method by name, as the markup would. An unknown name fails the assertion,
// which returns from Fire only: the calling test goes on.
void Fire(const char* callback) {
    ASSERT_TRUE(QMetaObject::invokeMethod(Bridge(), callback));
}

class TrayMenuController : public GuiMainTest {
protected:
    // The socket directory and the service's uid must be set before RegisterInService. The uid is
    // the test's own instead of the 0 that TearDown puts back.
    void SetUp() override {
        GuiMainTest::SetUp();
        ASSERT_TRUE(service.started());
        GetLog()->CreateLogFileInDir(logDir.path().c_str(), "ClientLog.csv");
        IPC_SetSocketDir(service.socketDir());
        IPC_SetServiceUid(::geteuid());
        ASSERT_TRUE(RegisterInService(0));
        menu = std::make_unique<Zorv::UI::TrayMenu>(gui.get());
        // The callback reads `menu` when it runs, not when it is set, so it compares with the menu
        // held at that moment.
        menu->setReleaseCallback([this](Zorv::TrayMenu* released) {
            EXPECT_EQ(released, menu.get());
            ++releases;
        });
    }
    // The menu goes first, because it was built on the GuiMain of the base fixture. The IPC
    // settings, the client id and the presentation groups are global and would otherwise carry
    // over into the next test.
    void TearDown() override {
        menu.reset();
        CloseIPCSockets();
        IPC_SetSocketDir("/var/run/zorvlink");
        IPC_SetServiceUid(0);
        g_ServiceLink.clientId = -1;
        g_GuiContext.settings.groups.clear();
        GuiMainTest::TearDown();
    }
    // A failed assertion here leaves only this helper, not the test that called it.
    void openMenu() {
        menu->setPosition(100, 100);
        menu->openFocused();
        ASSERT_TRUE(menu->isOpen());
    }
    static int shownStatus() { return Bridge()->property("status").toInt(); }
    static ConnectionStatusData shownInfo() {
        return Bridge()->property("status_info").value<ConnectionStatusData>();
    }

    zorv_test::TempDir logDir;
    zorv_test::FakeService service;
    std::unique_ptr<Zorv::UI::TrayMenu> menu;
    int releases = 0;
};

// Two groups of presentation entries: group 0 in plain names, group 1 with a "+".
void LoadPresentation() {
    // The mark is appended to both languages' texts, so the text shown tells which group it came
    // from: "ru-on" is group 0, "ru-on+" is group 1. The tests expect the first entry for status 0
    // and the last for status 4.
    auto group = [](const std::string& mark) {
        std::vector<Zorv::GUI::ConnectStatus> entries;
        for (const char* name : {"off", "busy", "r5", "r6", "on"}) {
            Zorv::GUI::ConnectStatus entry;
            entry.ru = std::string("ru-") + name + mark;
            entry.en = std::string("en-") + name + mark;
            // Alpha comes first in these values: 0x80112233 is expected as red 11, green 22, blue
            // 33 with alpha 80.
            entry.color_value = 0x80112233;
            entry.color_light_value = 0xFF445566;
            entries.push_back(entry);
        }
        return entries;
    };
    g_GuiContext.settings.groups = {group(""), group("+")};
}

TEST_F(TrayMenuController, BuiltHiddenWithTheLastStatusAndItsPresentation) {
    EXPECT_FALSE(menu->isOpen());
    ASSERT_NE(Bridge(), nullptr);
    EXPECT_EQ(Bridge()->property("app_mode").toInt(), 0);
    // The status outlives a single test, so the expected value is read from the updater rather
    // than written as a number.
    EXPECT_EQ(shownStatus(), int(Zorv::StatusUpdater::lastStatus()));
    // Settings without the group: an empty record.
    EXPECT_EQ(shownInfo(), ConnectionStatusData{});
    // The lookup is also asked directly, for a status that has an entry once the groups are
    // loaded.
    EXPECT_EQ(Zorv::UI::StatusPresentation(GUIStatus::Connected), ConnectionStatusData{});
}

TEST_F(TrayMenuController, StatusChangesArePostedAndPresentedByTheComplianceGroup) {
    LoadPresentation();
    Zorv::StatusUpdater::updateStatus(GUIStatus::Connected);
    // Tells something only if the status shown before was not already 4.
    EXPECT_NE(shownStatus(), 4) << "the slot only posts";
    loop->drain();
    EXPECT_EQ(shownStatus(), 4);
    EXPECT_EQ(shownInfo().ru, "ru-on");
    EXPECT_EQ(shownInfo().en, "en-on");
    EXPECT_EQ(shownInfo().color, QColor(0x11, 0x22, 0x33, 0x80));
    EXPECT_EQ(shownInfo().color_light, QColor(0x44, 0x55, 0x66, 0xFF));
    // Selects group 1 for the next presentation. The Disconnected update then finds "ru-off" with
    // the mark "+".
    g_GuiContext.needCompliance = 1;
    Zorv::StatusUpdater::updateStatus(GUIStatus::Disconnected);
    loop->drain();
    EXPECT_EQ(shownStatus(), 0);
    EXPECT_EQ(shownInfo().ru, "ru-off+");
    // This fixture's TearDown clears the groups but not this flag, so the test puts it back
    // itself.
    g_GuiContext.needCompliance = 0;
}

TEST_F(TrayMenuController, OpenShowsTheProfileNameOrItsCertificatesName) {
    // Both names are set, so the first check proves that the profile's own name wins; clearing it
    // below leaves the certificate's name to fall back on.
    WithCurrentProfile([](Profile& p) {
        p.humanReadName = "Рабочий";
        p.certificate.cn = "Иванов И. И.";
    });
    openMenu();
    EXPECT_EQ(Bridge()->property("profile_name").toString(), "Рабочий");
    WithCurrentProfile([](Profile& p) { p.humanReadName.clear(); });
    Zorv::detail::ProfileUpdater::profileChanged(1);
    loop->drain();
    EXPECT_EQ(Bridge()->property("profile_name").toString(), "Иванов И. И.");
    // Placed at the tray as a menu, the application activated for a hidden window.
    EXPECT_EQ(zorv_test::tray::Count(zorv_test::tray::Call::PrepareWindowAtTray), 1);
    const auto activations = zorv_test::tray::CallsOf(zorv_test::tray::Call::ActivateApplication);
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_TRUE(activations[0].flag);
    EXPECT_EQ(MenuWindow()->position(), QPoint(100, 100));
}

// The profile list is replaced on other threads (a configuration reload): the name shown is
// always one that the active profile had, copied while the store could not change.
TEST_F(TrayMenuController, TheProfileNameIsCopiedWhileTheStoreCannotChange) {
    // Every replacement list holds a copy of this profile with its id unchanged, so the active
    // profile can be found after each reload.
    const Profile active = CurrentProfileCopy();
    // The names differ in letter and length (214 and 315 characters), so a mix of the two, or a
    // read of released memory, would hardly equal either.
    const std::string names[] = {std::string(200, 'a') + " first profile",
                                 std::string(300, 'b') + " second profile"};
    openMenu();
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread reloads([&] {
        // `rounds` grows after a replacement is complete, and its new value picks the next name:
        // round 0 stores the first, round 1 the second, round 2 the first again.
        for (int round = 0; !stop.load(); round = ++rounds) {
            Profile next = active;
            next.humanReadName = names[round % 2];
            WithProfileConfig([&](ProfileConfig& store) {
                // The active profile sits between two others with different ids, and `size` is
                // kept equal to the length of the list.
                store.profiles = {Profile{}, next, Profile{}};  // a new list every time
                store.profiles[0].id = active.id + 1;
                store.profiles[2].id = active.id + 2;
                store.size = 3;
            });
        }
    });
    // Until the first replacement the store still has the fixture's own name, which is neither of
    // the two expected.
    while (rounds.load() == 0)
        std::this_thread::yield();
    int checked = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) {
        // Runs on the test's thread while the other thread keeps replacing the list; this overlap
        // is what the test exercises.
        menu->update();
        const std::string shown = Bridge()->property("profile_name").toString().toStdString();
        EXPECT_TRUE(shown == names[0] || shown == names[1]) << shown.size();
        ++checked;
    }
    // The thread must be stopped and joined before the test ends, since destroying a joinable
    // std::thread terminates the program. That is why the checks in the loop are EXPECT, which
    // does not return early.
    stop = true;
    reloads.join();
    // Guards against a pass in which the loop hardly ran.
    EXPECT_GT(checked, 10);
}

// The connection's start and the present moment come from the one clock of the core (the
// monotonic reading of gui_clock.h), so the time shown is the time the connection has lasted.
std::atomic<int64_t> monotonicNs{0};
// Splits the count into whole seconds and the remaining nanoseconds: 7'000'000'123'456 gives 7000
// and 123'456.
Zorv::Clock::Reading Monotonic() {
    const int64_t ns = monotonicNs.load();
    return {ns / 1'000'000'000, ns % 1'000'000'000};
}

TEST_F(TrayMenuController, TheTimeIsTheConnectionsOnTheCoresClock) {
    // The clock is set and installed before the Connected update, because that update records the
    // start of the connection.
    monotonicNs = 7'000'000'123'456;
    const auto previous = Zorv::Clock::SetMonotonic(&Monotonic);
    Zorv::StatusUpdater::updateStatus(GUIStatus::Disconnected);
    Zorv::StatusUpdater::updateStatus(GUIStatus::Connected);  // connectedAt: now
    loop->drain();
    ASSERT_EQ(shownStatus(), 4);
    QQuickItem* time = MenuWindow()->findChild<QQuickItem*>("tray_time");
    ASSERT_NE(time, nullptr);
    // Fractions of a second are dropped, so 999 ms still reads zero. 3'725'400 ms is 3725 whole
    // seconds: 1 h, 2 min, 5 s. 360'000'000 ms is 100 hours, which shows that hours neither wrap
    // at 24 nor stop at two digits.
    const struct {
        int64_t afterMs;
        const char* text;
    } readings[] = {
        {0, "00:00:00"}, {999, "00:00:00"}, {3'725'400, "01:02:05"}, {360'000'000, "100:00:00"}};
    for (const auto& reading : readings) {
        monotonicNs = 7'000'000'123'456 + reading.afterMs * 1'000'000;
        Fire("request_connection_time");
        EXPECT_EQ(time->property("text").toString(), reading.text) << reading.afterMs;
    }
    // The replaced clock is global, so the previous one goes back for the tests that follow.
    Zorv::Clock::SetMonotonic(previous);
    Zorv::StatusUpdater::updateStatus(GUIStatus::Disconnected);
    loop->drain();
}

TEST_F(TrayMenuController, ConnectFollowsThePublishedStatusAndLeavesTheMenuOpen) {
    openMenu();
    Zorv::StatusUpdater::updateStatus(GUIStatus::Disconnected);
    loop->drain();
    Fire("connect_clicked");
    loop->drain();
    EXPECT_EQ(zorv_test::app_core::ConnectCalls().size(), 1u);
    EXPECT_TRUE(menu->isOpen());
    EXPECT_EQ(releases, 0);
    // Any other published status asks for a disconnect, never a connect.
    for (int status : {2, 3, 4, 5, 6}) {
        // The count must stay at the single connect made above; the status is printed to tell
        // which pass failed.
        Zorv::StatusUpdater::updateStatus(GUIStatus(status));
        loop->drain();
        Fire("connect_clicked");
        loop->drain();
        EXPECT_EQ(zorv_test::app_core::ConnectCalls().size(), 1u) << status;
    }
    EXPECT_TRUE(menu->isOpen());
}

TEST_F(TrayMenuController, OpenClosesTheMenuThenOpensTheMainWindow) {
    openMenu();
    Fire("open_requested");
    // Checked before the loop is drained: closing and releasing happen within the call itself.
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(releases, 1);
    loop->drain();
    EXPECT_TRUE(logged("main.openFocused"));
    // Already closing: the main window is still asked for.
    Fire("open_requested");
    loop->drain();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(journal->count("main.openFocused"), 2);
}

TEST_F(TrayMenuController, CloseRequestsAndDeactivationCloseOnce) {
    // In each pass the first Fire closes and releases; close() and the second Fire then meet a
    // closed menu and must add nothing. Two openings give two releases.
    for (const char* callback : {"close_requested", "deactivation_requested"}) {
        openMenu();
        Fire(callback);
        EXPECT_FALSE(menu->isOpen()) << callback;
        menu->close();
        Fire(callback);
    }
    EXPECT_EQ(releases, 2) << "once per opening";
}

TEST_F(TrayMenuController, ExitDisconnectsUnregistersAndQuitsAlsoWhileClosing) {
    for (bool closingFirst : {false, true}) {
        SCOPED_TRACE(closingFirst);
        // The first pass unregistered the client and ended its loop, so the second needs a new
        // registration and a new loop.
        if (closingFirst) {
            ASSERT_TRUE(RegisterInService(0));
            loop = std::make_shared<zorv_test::windows::TestUiLoop>();
            gui->setUiLoop(loop);
        }
        openMenu();
        // Recorded calls and events add up over both passes, so each pass compares with its own
        // starting counts.
        const size_t disconnectsBefore = zorv_test::app_core::DisconnectCalls().size();
        const size_t unregistersBefore = service.events("unregister").size();
        if (closingFirst)
            menu->close();
        Fire("exit_requested");
        EXPECT_FALSE(menu->isOpen());
        const auto calls = zorv_test::app_core::DisconnectCalls();
        ASSERT_EQ(calls.size(), disconnectsBefore + 1);
        EXPECT_EQ(calls.back().reason, "Application exit from tray menu");
        EXPECT_TRUE(calls.back().wait);
        EXPECT_EQ(calls.back().ticket, Zorv::AttemptTicket::Any());
        // Waits for the count to grow; otherwise back() could still be the event of the previous
        // pass.
        ASSERT_TRUE(service.waitFor(
            [&](const auto&) { return service.events("unregister").size() > unregistersBefore; }));
        EXPECT_EQ(service.events("unregister").back()["clientKind"], 0);
        // A refused post is the sign of the quit; the empty task would do no harm if it were
        // accepted.
        EXPECT_FALSE(loop->post([] {})) << "the loop was told to quit";
    }
    // In the second pass the release came from close(), and the exit added none.
    EXPECT_EQ(releases, 2);
}

TEST_F(TrayMenuController, ChangesAfterDestructionDoNothing) {
    openMenu();
    Zorv::StatusUpdater::updateStatus(GUIStatus::Connecting);
    Zorv::detail::ProfileUpdater::profileChanged(1);
    // Both changes must still be queued when the menu is destroyed, or draining afterwards would
    // prove nothing.
    EXPECT_GE(loop->pending(), 2u);
    menu.reset();
    EXPECT_EQ(MenuWindow(), nullptr);
    loop->drain();
    // A change made after the destruction checks that the menu no longer listens, as distinct from
    // the tasks queued earlier.
    Zorv::StatusUpdater::updateStatus(GUIStatus::Disconnected);
    loop->drain();
    EXPECT_EQ(releases, 0) << "the destructor does not release";
}

}  // namespace
