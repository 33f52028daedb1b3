// The fallback tray icon's controller on the process's GuiMain, with a UI
// loop the test runs by hand, the recording windows and Connect/Disconnect,
// the test clock, and the watcher stand-in with its host on the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_state.h"
#include "common/profileConfig.h"
#include "common/profileUpdater.h"
#include "connection_calls.h"
#include "fake_app_core.h"
#include "fake_windows.h"
#include "fallback_bus.h"
#include "gui_common.h"
#include "gui_context.h"
#include "gui_main.h"
#include "linux_fallback_tray.h"
#include "sni_watcher.h"
#include "statusUpdater.h"
#include "test_clock.h"
#include "test_support.h"
#include "test_ui_loop.h"
#include "trayicon/linuxSniFallback.h"
#include "trayicon/trayicon_linux.h"
#include "window_journal.h"

namespace zorv_test::tray_fallback_bus {
namespace {

using Zorv::GUIStatus;
using Zorv::StatusUpdater;
namespace fallback = Zorv::TrayFallback;

// One status text in both languages. It is marked valid, as an entry with text to show.
Zorv::GUI::ConnectStatus Entry(const std::string& en, const std::string& ru) {
    Zorv::GUI::ConnectStatus entry;
    entry.en = en;
    entry.ru = ru;
    entry.valid = true;
    return entry;
}

// Each test drives the real controller, but through process-wide objects: GuiMain, the client
// context, the settings and the fallback's own state. SetUp therefore resets them all before it
// installs the recording parts. Two loops are in play: the test drains `loop` by hand for posted
// work, while Pump runs Qt's loop for the bus and the timer.
class FallbackControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        appcore::ResetClientContext();
        appcore::SetActiveProfile(appcore::UsableProfile());
        app_core::Reset();
        SetUILanguage(0);
        // Selects group 0 of the groups set next, the one that holds the texts.
        g_GuiContext.needCompliance = 0;
        // Group 0: first, second (1 to 3), third from the end (5), second from the end (6), last (4).
        g_GuiContext.settings.groups = {{Entry("Disconnected", "Отключено"), Entry("Connecting", "Подключение"),
                                         Entry("Range 5", "Диапазон 5"), Entry("Range 6", "Диапазон 6"),
                                         Entry("Connected", "Подключено")}};
        // Clears what an earlier test left, a shutdown included, before the controller is
        // registered with the new loop.
        fallback::ResetForTest();
        loop = std::make_shared<windows::TestUiLoop>();
        Zorv::RegisterController(GuiMain::instance());
        GuiMain::instance()->setConnectionCalls(zorv_test::ConnectionCalls());
        GuiMain::instance()->setUiLoop(loop);
        journal = std::make_shared<windows::WindowJournal>();
        windowState = windows::FakeWindowFactory::install(*GuiMain::instance(), journal);
        watcher = std::make_unique<sni_watcher::SniWatcher>(dir.path() + "/watcher.log");
        ASSERT_TRUE(watcher->started());
    }

    void TearDown() override {
        // The icon ends first. Refreshes already posted then run without a view, and whatever is
        // left is dropped. The wait for the bus keeps this test's item name out of the next test's
        // counts.
        fallback::ResetForTest();
        loop->drain();
        loop->dropAll();
        SetUILanguage(0);
        PumpUntil([] { return ItemNames().empty(); });
        app_core::Reset();
    }

    // Null while no icon is shown. The pointer returned shares ownership, so a test that keeps it
    // also keeps the view alive.
    std::shared_ptr<ZorvLinuxSni::LinuxFallbackTray> view() const { return fallback::CurrentView(); }

    // Publishes `status` from a thread of its own, as the connection thread does.
    static void PublishFromWorker(GUIStatus status) {
        std::thread worker([status] { StatusUpdater::updateStatus(status); });
        // Once the worker has been joined, its status is set and its refresh is already waiting in
        // the loop.
        worker.join();
    }

    // Declared before the watcher, so it is destroyed after it: the watcher's log lies in this
    // folder.
    TempDir dir;
    std::shared_ptr<windows::TestUiLoop> loop;
    std::shared_ptr<windows::WindowJournal> journal;
    std::shared_ptr<windows::FakeWindowState> windowState;
    std::unique_ptr<sni_watcher::SniWatcher> watcher;
};

TEST_F(FallbackControllerTest, ShowingTwiceMakesOneIconAndHidingEndsIt) {
    // The tests compare with the count at their start, as views made by earlier tests may be
    // included in it.
    const int made = fallback::ViewsMadeForTest();
    update_linux_tray_fallback(3, true);
    const auto first = view();
    ASSERT_TRUE(first);
    update_linux_tray_fallback(3, true);
    EXPECT_EQ(view(), first);
    EXPECT_EQ(fallback::ViewsMadeForTest(), made + 1);
    EXPECT_TRUE(first->get_tray_visible());
    EXPECT_EQ(first->get_icon_id(), 3);
    ASSERT_TRUE(PumpUntil([] { return ItemNames().size() == 1; }));
    ASSERT_TRUE(watcher->awaitLines("item-registered", 1, [] { Pump(5); }));
    // Leaves time for a second item to register wrongly, before the counts below say there is one.
    Pump(100);
    EXPECT_EQ(ItemNames().size(), 1u);
    EXPECT_EQ(watcher->lines("item-registered").size(), 1u);

    update_linux_tray_fallback(3, false);
    EXPECT_FALSE(view());
    // The name is gone as soon as the call returns. The watcher hears of it over the bus, so that
    // check waits.
    EXPECT_TRUE(ItemNames().empty());
    EXPECT_TRUE(watcher->awaitLines("item-unregistered", 1, [] { Pump(5); }));

    update_linux_tray_fallback(0, false);  // none: nothing
    EXPECT_FALSE(view());
    EXPECT_EQ(fallback::ViewsMadeForTest(), made + 1);
}

TEST_F(FallbackControllerTest, PreparingShowsNothingAndAfterShutdownNothingIsMade) {
    const int made = fallback::ViewsMadeForTest();
    prepare_linux_tray_fallback();
    // Preparing builds a view ahead of time, yet it counts neither as the current one nor as an
    // item on the bus.
    EXPECT_EQ(fallback::ViewsMadeForTest(), made + 1);
    EXPECT_FALSE(view());
    Pump(100);
    EXPECT_TRUE(ItemNames().empty());

    update_linux_tray_fallback(0, true);
    ASSERT_TRUE(PumpUntil([] { return ItemNames().size() == 1; }));
    shutdown_linux_tray_fallback();
    EXPECT_TRUE(fallback::Stopped());
    EXPECT_FALSE(view());
    EXPECT_TRUE(ItemNames().empty());

    update_linux_tray_fallback(3, true);
    prepare_linux_tray_fallback();
    EXPECT_FALSE(view());
    // The two views are the prepared one and the one shown before the shutdown. The two calls
    // after it add none.
    EXPECT_EQ(fallback::ViewsMadeForTest(), made + 2);
    Pump(100);
    EXPECT_TRUE(ItemNames().empty());
}

TEST_F(FallbackControllerTest, AStatusFromAnotherThreadArrivesThroughTheLoop) {
    update_linux_tray_fallback(0, true);
    ASSERT_TRUE(view());
    EXPECT_EQ(view()->get_status_label(), "Отключено");
    EXPECT_TRUE(view()->get_global_mode());
    EXPECT_EQ(view()->get_profile_label(), "office");

    PublishFromWorker(GUIStatus::Connecting);
    // The worker's update does not touch the view. It posts a refresh, and the view changes on the
    // thread that drains the loop.
    EXPECT_EQ(view()->get_status(), 0) << "nothing before the loop runs";
    EXPECT_GE(loop->pending(), 1u);
    loop->drain();
    // Connecting is shown as status 2, which takes the second text of the group.
    EXPECT_EQ(view()->get_status(), 2);
    EXPECT_EQ(view()->get_status_label(), "Подключение");
    EXPECT_EQ(view()->get_tray_visible(), true);
}

TEST_F(FallbackControllerTest, ARefreshAfterTheIconEndedDoesNothing) {
    update_linux_tray_fallback(0, true);
    // A weak pointer, so that the test itself does not keep the view alive. It expires as soon as
    // the controller lets go, although a refresh is still waiting.
    std::weak_ptr<ZorvLinuxSni::LinuxFallbackTray> weak = view();
    PublishFromWorker(GUIStatus::Connecting);
    update_linux_tray_fallback(0, false);
    EXPECT_TRUE(weak.expired());
    EXPECT_GE(loop->pending(), 1u);
    // The count shows that the late refresh really ran, and the checks after it that it brought no
    // icon back.
    EXPECT_GE(loop->drain(), 1u);
    EXPECT_FALSE(view());
    EXPECT_TRUE(ItemNames().empty());
}

TEST_F(FallbackControllerTest, ElapsedCountsWholeSecondsFromTheConnection) {
    TestClock clock;
    update_linux_tray_fallback(0, true);
    StatusUpdater::updateStatus(GUIStatus::Connected);
    loop->drain();
    EXPECT_EQ(view()->get_status(), 4);
    EXPECT_EQ(view()->get_elapsed_seconds(), 0);

    // One nanosecond short of a second still counts as 0, and the next nanosecond makes it 1.
    // Another 2500 milliseconds bring the total to 3.5 seconds, shown as 3.
    clock.advanceNs(999'999'999);
    fallback::TickForTest();
    EXPECT_EQ(view()->get_elapsed_seconds(), 0) << "still in the first second";
    clock.advanceNs(1);
    fallback::TickForTest();
    EXPECT_EQ(view()->get_elapsed_seconds(), 1);
    clock.advance(2500);
    fallback::TickForTest();
    EXPECT_EQ(view()->get_elapsed_seconds(), 3);

    // The tick leaves the value while the status is not 4; the next refresh sets 0.
    StatusUpdater::updateStatus(GUIStatus::GrantedConnecting);
    // The clock now stands at 8.5 seconds, so a tick that still counted would show 8 instead of 3.
    clock.advance(5000);
    fallback::TickForTest();
    EXPECT_EQ(view()->get_elapsed_seconds(), 3);
    loop->drain();
    EXPECT_EQ(view()->get_elapsed_seconds(), 0);
    // GrantedConnecting takes the third text from the end, which here is the one named for 5.
    EXPECT_EQ(view()->get_status_label(), "Диапазон 5");
}

// The refresh timer runs only while its tick changes what the user sees: the
// icon shown, the client connected and the host showing its menu. Closed, a
// connected client is not woken every second: its menu changes only with
// the status.
TEST_F(FallbackControllerTest, TheTimerRunsOnlyWhileTheMenuShowsTheTime) {
    TestClock clock;
    update_linux_tray_fallback(0, true);
    loop->drain();
    // The host reads the menu once when the item appears. Waiting for that keeps the first read
    // out of the counts taken below.
    ASSERT_TRUE(watcher->awaitLines("host-menu ", 1, [] { Pump(5); }));
    const std::string name = ItemNames().front();
    StatusUpdater::updateStatus(GUIStatus::Connected);
    loop->drain();
    EXPECT_FALSE(fallback::TimerRunningForTest()) << "connected, the menu closed";
    ASSERT_TRUE(
        PumpUntil([&] { return watcher->menuRows(name).find("Отключить") != std::string::npos; }));
    // Counted once the host shows the row for a connected client, so the layout change that the
    // status itself caused is already included.
    const size_t layouts = watcher->lines("host-layout-updated").size();
    const size_t reads = watcher->lines("host-menu ").size();
    // The test clock jumps five seconds, while 2.5 seconds of real time would let a running
    // one-second timer fire twice. Neither a new layout nor another read may follow.
    clock.advance(5000);
    Pump(2500);
    EXPECT_EQ(watcher->lines("host-layout-updated").size(), layouts)
        << "closed: nothing changes by the second";
    EXPECT_EQ(watcher->lines("host-menu ").size(), reads);
    EXPECT_EQ(view()->get_elapsed_seconds(), 0);

    // Opened: the time at once, then a tick a second.
    ASSERT_TRUE(watcher->openMenu(name));
    EXPECT_TRUE(PumpUntil([] { return fallback::TimerRunningForTest(); }));
    // Opening the menu brings the time up to date at once: the five seconds passed while it was
    // closed and the view still said 0.
    EXPECT_EQ(view()->get_elapsed_seconds(), 5);
    // The test clock stands still from here, so the row stays at five seconds however many real
    // ticks pass during the wait.
    EXPECT_TRUE(PumpUntil([&] {
        return watcher->menuRows(name).find("Время подключения: 00:00:05") != std::string::npos;
    })) << watcher->menuRows(name);
    // The menu stays open through both changes of status, so the timer has to follow the status as
    // well as the opening and closing.
    StatusUpdater::updateStatus(GUIStatus::GrantedConnecting);
    loop->drain();
    EXPECT_FALSE(fallback::TimerRunningForTest()) << "open, another status";
    StatusUpdater::updateStatus(GUIStatus::Connected);
    loop->drain();
    EXPECT_TRUE(fallback::TimerRunningForTest()) << "open, connected";
    ASSERT_TRUE(watcher->closeMenu(name));
    EXPECT_TRUE(PumpUntil([] { return !fallback::TimerRunningForTest(); })) << "closed";
    ASSERT_TRUE(watcher->openMenu(name));
    EXPECT_TRUE(PumpUntil([] { return fallback::TimerRunningForTest(); }));

    // Hidden, the menu is gone; shown again, it is closed until the host opens it.
    update_linux_tray_fallback(3, false);
    EXPECT_FALSE(fallback::TimerRunningForTest()) << "hidden";
    update_linux_tray_fallback(3, true);
    // Gives a timer started wrongly by showing the icon time to appear.
    Pump(200);
    EXPECT_FALSE(fallback::TimerRunningForTest()) << "shown again, the menu closed";
}

// The user's complaint: a host that keeps the menu it read showed "Connect"
// after the client had connected. Every status reaches it.
TEST_F(FallbackControllerTest, AHostThatKeepsTheMenuItReadFollowsTheStatus) {
    // With the clock held still, the time row of the connected menu stays at zero, so whole menus
    // can be compared as text.
    TestClock clock;
    update_linux_tray_fallback(0, true);
    ASSERT_TRUE(watcher->awaitLines("host-menu ", 1, [] { Pump(5); }));
    const std::string name = ItemNames().front();
    // The watcher writes the rows in one line: "|" between them, brackets around a disabled row
    // and "---" for a separator.
    EXPECT_EQ(watcher->menuRows(name),
              "[Отключено]|[Профиль: office]|---|Подключить|Открыть|Настройки|---|Выход");
    const struct {
        GUIStatus status;
        const char* rows;
    } steps[] = {
        {GUIStatus::Connecting,
         "[Подключение]|[Профиль: office]|---|Прервать подключение|Открыть|Настройки|---|Выход"},
        {GUIStatus::Connected,
         "[Подключено]|[Время подключения: 00:00:00]|"
         "[Профиль: office]|---|Отключить|Открыть|Настройки|---|Выход"},
        {GUIStatus::Disconnecting,
         "[Подключение]|[Профиль: office]|---|[Отключение...]|Открыть|Настройки|---|Выход"},
        {GUIStatus::Disconnected,
         "[Отключено]|[Профиль: office]|---|Подключить|Открыть|Настройки|---|Выход"},
    };
    // One icon goes through all the steps, so each menu has to replace the one the host kept from
    // the step before. Disconnecting keeps the status text of Connecting, but its action row is
    // disabled.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.rows);
        PublishFromWorker(step.status);
        loop->drain();
        EXPECT_TRUE(PumpUntil([&] { return watcher->menuRows(name) == step.rows; }))
            << watcher->menuRows(name);
    }
}

TEST_F(FallbackControllerTest, ALanguageSwitchRelabelsEveryRow) {
    update_linux_tray_fallback(0, true);
    ASSERT_TRUE(PumpUntil([] { return ItemNames().size() == 1; }));
    const std::string name = ItemNames().front();
    // Language 1 is English and 0 Russian. The switch reaches the view with the next run of the
    // loop, like a status does.
    SetUILanguage(1);
    loop->drain();
    EXPECT_TRUE(view()->get_english());
    // Read afresh by another program over the bus, so the labels are checked as a host gets them
    // and not as the view holds them.
    EXPECT_EQ(ReadMenu(name), (std::vector<MenuRow>{Row("Disconnected", false), Row("Profile: office", false),
                                                    Separator(), Row("Connect"), Row("Open"), Row("Settings"),
                                                    Separator(), Row("Exit")}));
    SetUILanguage(0);
    loop->drain();
    EXPECT_EQ(ReadMenu(name), (std::vector<MenuRow>{Row("Отключено", false), Row("Профиль: office", false),
                                                    Separator(), Row("Подключить"), Row("Открыть"),
                                                    Row("Настройки"), Separator(), Row("Выход")}));
}

TEST_F(FallbackControllerTest, AProfileWithoutANameShowsItsCertificate) {
    Profile profile = appcore::UsableProfile();
    profile.humanReadName.clear();
    profile.certificate.cn = "Ivanov I.";
    update_linux_tray_fallback(0, true);
    // The store changes while the icon is already shown. The notice that follows is what posts the
    // refresh that reads it.
    appcore::SetActiveProfile(profile);
    Zorv::detail::ProfileUpdater::profileChanged(profile.id);
    loop->drain();
    EXPECT_EQ(view()->get_profile_label(), "Ivanov I.");

    // No profile in the store has the id 99. The label becomes empty instead of keeping the name
    // of the previous profile.
    WithProfileConfig([](ProfileConfig& store) { store.in_use = 99; });
    Zorv::detail::ProfileUpdater::profileChanged(99);
    loop->drain();
    EXPECT_EQ(view()->get_profile_label(), "");
}

TEST_F(FallbackControllerTest, AMissingPresentationGroupLeavesTheStatusTextEmpty) {
    g_GuiContext.needCompliance = 1;  // group 1 does not exist
    // The index lies past the end of the groups, so the text has to stay empty without an entry
    // being read. The profile label does not depend on the group.
    update_linux_tray_fallback(0, true);
    ASSERT_TRUE(view());
    EXPECT_EQ(view()->get_status_label(), "");
    EXPECT_EQ(view()->get_profile_label(), "office");
}

// The profile names are copied under the profile lock: a refresh beside a
// rebuild of the store reads either name, never freed memory.
TEST_F(FallbackControllerTest, ARefreshBesideAStoreRebuildReadsAWholeName) {
    update_linux_tray_fallback(0, true);
    std::atomic<bool> stop{false};
    std::thread rebuilder([&] {
        for (int i = 0; !stop; ++i) {
            Profile profile = appcore::UsableProfile();
            // Both names are too long for a string's inner buffer and differ in length and letter,
            // so a read halfway through a change would show as a wrong size or mixed letters.
            profile.humanReadName = (i % 2 ? std::string(200, 'a') : std::string(300, 'b'));
            appcore::SetActiveProfile(profile);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Refreshes directly on this thread, without the loop, so that as many reads as possible
        // fall beside the rebuilds.
        update_linux_tray_fallback(0, true);
        const std::string label = view()->get_profile_label().toStdString();
        // "office" is the name from SetUp, seen until the other thread has replaced the profile
        // for the first time.
        ASSERT_TRUE(label == std::string(200, 'a') || label == std::string(300, 'b') || label == "office")
            << label.size();
    }
    stop = true;
    rebuilder.join();
}

TEST_F(FallbackControllerTest, TheConnectRowConnectsAtZeroAndDisconnectsOtherwise) {
    update_linux_tray_fallback(0, true);
    // The request goes to the event loop, where the controller acts on it.
    view()->invoke_connect_requested();
    EXPECT_TRUE(app_core::Names().empty());
    loop->drain();
    EXPECT_EQ(app_core::Names(), std::vector<std::string>{"Connect"});
    for (GUIStatus status : {GUIStatus::Connecting, GUIStatus::PreConnect, GUIStatus::Connected,
                             GUIStatus::GrantedConnecting, GUIStatus::GrantedConnected}) {
        SCOPED_TRACE(static_cast<int>(status));
        // Each status starts from a fresh client context, so the disconnect requested in the round
        // before has no effect on this one.
        appcore::ResetClientContext();
        StatusUpdater::updateStatus(status);
        // Cleared after the status is set, so the list holds just the calls made by the click.
        app_core::Reset();
        view()->invoke_connect_requested();
        loop->drain();
        EXPECT_EQ(app_core::Names(), std::vector<std::string>{"Disconnect"});
    }
}

TEST_F(FallbackControllerTest, OpenSettingsAndExit) {
    update_linux_tray_fallback(0, true);
    view()->invoke_open_requested();
    loop->drain();
    // Opening is recorded as a call that also gives the window the focus. The settings check
    // accepts any entry of that window.
    EXPECT_EQ(journal->count("main.openFocused"), 1);
    view()->invoke_settings_requested();
    loop->drain();
    EXPECT_FALSE(journal->startingWith("settings.").empty());

    // Exit only ends the loop: no disconnect, nothing else.
    StatusUpdater::updateStatus(GUIStatus::Connected);
    loop->drain();
    app_core::Reset();
    view()->invoke_exit_requested();
    // A loop that has been told to quit refuses new work, so the refused post proves the exit
    // without running the loop to its end.
    EXPECT_FALSE(loop->post([] {})) << "the loop has been told to quit";
    EXPECT_TRUE(app_core::Names().empty());
    // The exit row leaves the icon in place. Taking it down is the work of
    // shutdown_linux_tray_fallback.
    EXPECT_TRUE(view());
}

TEST_F(FallbackControllerTest, TheHostSeesTheIconsAndItsActivationOpensTheMainWindow) {
    update_linux_tray_fallback(3, true);
    ASSERT_TRUE(watcher->awaitLines("host-read", 1, [] { Pump(5); }));
    std::string read = watcher->lines("host-read").back();
    // The watcher logs the icon as a colour, so the log tells ids 3 and 4 apart. The spaces around
    // the text make it match the whole field.
    EXPECT_NE(read.find(" Icon=#7F4DEB "), std::string::npos) << read;
    update_linux_tray_fallback(4, true);
    // The second line appears once the host has read the item again after the change of icon.
    ASSERT_TRUE(watcher->awaitLines("host-read", 2, [] { Pump(5); }));
    read = watcher->lines("host-read").back();
    EXPECT_NE(read.find(" Icon=#F03333 "), std::string::npos) << read;

    ASSERT_TRUE(watcher->activateItem(ItemNames().front()));
    // The activation comes in over the bus on Qt's loop and opens the window from the loop run by
    // hand, so both have to turn while waiting.
    EXPECT_TRUE(PumpUntil([&] {
        loop->drain();
        return journal->count("main.openFocused") == 1;
    }));
}

TEST_F(FallbackControllerTest, TheClickPositionTheHostGivesIsWhereThePopupsAtTheTrayOpen) {
    update_linux_tray_fallback(3, true);
    ASSERT_TRUE(watcher->awaitLines("host-read", 1, [] { Pump(5); }));
    // A host that tells where its icon was clicked: the popups of later menu choices open there.
    // One that does not (0, 0) leaves the last known position.
    const struct {
        // The second click comes without a position, and the checks in both rounds expect 1270 and
        // 1010 from the first.
        int x, y;
    } clicks[] = {{1270, 1010}, {0, 0}};
    int opened = 0;
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.x);
        ASSERT_TRUE(watcher->activateItemAt(ItemNames().front(), click.x, click.y));
        ++opened;
        // Each activation opens the window once more, so the count to wait for grows by one a
        // round: 1, then 2.
        ASSERT_TRUE(PumpUntil([&] {
            loop->drain();
            return journal->count("main.openFocused") == opened;
        }));
        loop->drain();
        // Read from the record GuiMain keeps for its prompts, which is where the position of the
        // click has to arrive.
        EXPECT_EQ(GuiMain::instance()->promptRecord().trayMenuX, 1270);
        EXPECT_EQ(GuiMain::instance()->promptRecord().trayMenuY, 1010);
    }
}

}  // namespace
}  // namespace zorv_test::tray_fallback_bus
