// The application controller's window requests, the wake quiet period, init
// and shutdown, the tray menu and the user's connect and disconnect requests,
// on a UI loop the test runs by hand.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/zorv_lng.h"
#include "gui_common.h"
#include "gui_connect.h"
#include "fake_resolver.h"
#include "gui_main_fixture.h"
#include "session_state.h"
#include "test_support.h"

using namespace zorv_test::appcore;
using zorv_test::app_core::ConnectCalls;
using zorv_test::app_core::DisconnectCalls;
namespace tray = zorv_test::tray;

namespace {

// The stand-in resolver knows localhost for as long as this lives, and lets
// go of the answers it holds when it ends, also after a failed assertion.
struct LocalhostResolves {
    LocalhostResolves() { zorv_test::set_resolvable_names({{"localhost", 0x7F000001u}}); }
    ~LocalhostResolves() { zorv_test::release_answers(); }
};

}  // namespace

// --- wake quiet period ---------------------------------------------------------------------

TEST_F(GuiMainTest, MainWindowIsHeldBackForTenMinutesAfterAWake) {
    // Each row sets the clock relative to one wake. The edge is exact: 599999 ms after it the
    // window is still held back, and at 600000 ms it opens, so the period includes its start and
    // excludes its end.
    struct Row {
        int64_t afterWakeMs;
        bool shown;
    };
    // The row of -1 puts the clock one millisecond before the noted wake. A clock that has gone
    // backwards counts as no quiet period, so the window opens instead of staying held back.
    for (const Row& row : {Row{0, false}, Row{120000, false}, Row{599999, false}, Row{600000, true},
                           Row{600001, true}, Row{-1, true}}) {
        SCOPED_TRACE(row.afterWakeMs);
        journal->clear();
        // The base is well above zero so that the row of -1 still gives a positive time, 4999999.
        // It is set again in every round because the round before has moved the clock.
        testClockMs = 5'000'000;
        gui->noteWake();
        testClockMs = 5'000'000 + row.afterWakeMs;
        // The query and the request are checked separately: wakeQuiet() answers at once, while the
        // window request shows its effect only after the loop has run its closure.
        EXPECT_EQ(gui->wakeQuiet(), !row.shown);
        gui->showMainWindowAuto();
        loop->drain();
        EXPECT_EQ(journal->count("main.openFocused"), row.shown ? 1 : 0);
        gui->clearWakeQuiet();
    }
}

TEST_F(GuiMainTest, AnErrorDuringTheQuietPeriodWaitsInTheUnopenedMainWindow) {
    gui->noteWake();
    testClockMs += 2 * 60 * 1000;
    gui->showErrorAuto("01-0064-0");
    loop->drain();
    // The window is created to hold the error but gets no openFocused, which is how the journal
    // tells a window that exists from one the user can see.
    EXPECT_EQ(entries(), (std::vector<std::string>{"main.create", "main.showError(01-0064-0)"}));

    // The user opens it later and finds the error there.
    gui->showMainWindow();
    loop->drain();
    EXPECT_TRUE(logged("main.openFocused"));

    // Ten minutes after the wake errors open the window again.
    journal->clear();
    // The 2 minutes from above and these 8 make exactly 600000 ms since the wake, the first moment
    // outside the period. The window exists by now, so the expected calls have no main.create.
    testClockMs += 8 * 60 * 1000;
    gui->showErrorAuto("01-0129-0");
    loop->drain();
    EXPECT_EQ(entries(), (std::vector<std::string>{"main.openFocused", "main.showError(01-0129-0)"}));
}

TEST_F(GuiMainTest, AConnectThatIsNotAutomaticEndsTheQuietPeriod) {
    useGatedConnect();
    gui->noteWake();
    testClockMs += 1000;
    // The quiet period has to end inside the call itself: wakeQuiet() is read before the loop runs
    // anything. Only one second has passed since the wake, so the clock cannot be what ended it.
    gui->setConnection(true, false);
    EXPECT_FALSE(gui->wakeQuiet());
    gui->showErrorAuto("01-0064-0");
    loop->drain();
    EXPECT_TRUE(logged("main.openFocused"));

    // An automatic connect leaves a quiet period in place.
    ResetClientContext();
    gui->noteWake();
    // The first argument marks the connect as automatic. That alone must not end the quiet period,
    // or a reconnect after a wake would let windows open at once.
    EXPECT_EQ(Connect(true, Zorv::AttemptTicket::Fresh()), 0);
    EXPECT_TRUE(gui->wakeQuiet());
}

TEST_F(GuiMainTest, WindowRequestsCloseTheTrayMenuAndOpenTheMainWindow) {
    gui->showTrayMenu(100, 200);
    loop->drain();
    ASSERT_TRUE(gui->isOpenTrayMenu());
    journal->clear();
    gui->showError("01-0119-0");
    gui->showMessage("hello <b>x</b>");
    EXPECT_TRUE(journal->entries().empty()) << "nothing happens before the loop runs the closures";
    loop->drain();
    // The requests run in the order they were made. Both ask the tray menu to close, although the
    // first has closed it already, and only the first creates the main window; the second reuses
    // it.
    EXPECT_EQ(entries(), (std::vector<std::string>{"tray_menu.close", "main.create", "main.openFocused",
                                                   "main.showError(01-0119-0)", "tray_menu.close",
                                                   "main.openFocused", "main.showMessage(hello <b>x</b>)"}));
    EXPECT_FALSE(gui->isOpenTrayMenu());
}

TEST_F(GuiMainTest, SettingsWindowOpensOverTheMainWindowOnlyWhileItIsOpen) {
    gui->showSettingsWindow();
    loop->drain();
    gui->showMainWindow();
    gui->showSettingsWindow();
    loop->drain();
    // The main window still exists after the user closes it, so the settings window must choose
    // its parent by whether the main window is open and not by whether it was ever created.
    windows->main->userClose();
    gui->showSettingsWindow();
    loop->drain();
    // One settings window serves all three requests, hence the single create. Its parent is chosen
    // anew at each opening: none, then main, then none again.
    EXPECT_EQ(journal->startingWith("settings."),
              (std::vector<std::string>{"settings.create", "settings.openFocused(none)",
                                        "settings.openFocused(main)", "settings.openFocused(none)"}));
}

// --- init and shutdown ---------------------------------------------------------------------

namespace {
// The hook is a plain function pointer and can capture nothing, so the count lives at namespace
// scope and the test sets it to zero before use.
int retranslations = 0;
void CountRetranslation() {
    ++retranslations;
}
}  // namespace

TEST_F(GuiMainTest, InitRunsOnce) {
    retranslations = 0;
    // The hook is shared by the whole process. The previous one is kept and put back after the two
    // init() calls, so that later tests do not run this counter.
    const Zorv::UIRetranslateHook previous = Zorv::SetUIRetranslateHook(&CountRetranslation);
    EXPECT_EQ(gui->init(), 0);
    EXPECT_EQ(gui->init(), 0);
    Zorv::SetUIRetranslateHook(previous);
    // Everything from here on is checked after two init() calls: the application id, the
    // translator, the language and the tray frontend must each have been set up by the first one
    // only.
    EXPECT_EQ(loop->appIds(), std::vector<std::string>{"zorvlink"});
    EXPECT_EQ(loop->translatorInstalls(), 1);
    EXPECT_EQ(retranslations, 1) << "the language is applied once";
    EXPECT_EQ(tray::Count(tray::Call::FrontendStart), 1);
    EXPECT_TRUE(journal->entries().empty()) << "no window without \"visible\"";
    EXPECT_EQ(loop->pending(), 0u);
}

TEST_F(GuiMainTest, InitWithVisibleOpensTheMainWindowAtOnce) {
    g_GuiContext.visibleArg = true;
    gui->init();
    // The loop has not been drained, so both calls must have been made inside init() itself and
    // not by a posted closure.
    EXPECT_EQ(entries(), (std::vector<std::string>{"main.create", "main.openFocused"}));
}

TEST_F(GuiMainTest, InitShowsTheTrayExtensionNoticeThatFits) {
    struct Row {
        bool notice;
        bool fallback;
        std::string message;
    };
    const std::string withFallback =
        "До нового входа в сеанс GNOME используется системное меню значка Зорвлинка. После нового входа "
        "будет доступно меню приложения.";
    const std::string withoutFallback =
        "Значок Зорвлинка появится после нового входа в сеанс GNOME. До этого используйте главное окно "
        "приложения.";
    // The notice is compared as literal Russian text, so the language is fixed before any row runs
    // init().
    SetLanguageID(0);
    for (const Row& row : {Row{true, true, withFallback}, Row{true, false, withoutFallback}, Row{false, true, ""}}) {
        SCOPED_TRACE(row.message);
        // A controller does its init() work once, so each row needs a new one with its loop, tray
        // frontend, connection calls and windows set again. The journal is cleared after the
        // replacement because destroying the old controller can log the end of its windows.
        gui = std::make_unique<GuiMain>();
        gui->setUiLoop(loop);
        gui->setTrayFrontend(zorv_test::TrayFrontendCalls());
        gui->setConnectionCalls(zorv_test::ConnectionCalls());
        journal->clear();
        windows = zorv_test::windows::FakeWindowFactory::install(*gui, journal);
        // The notice flag decides whether there is a message at all, and the fallback flag only
        // which text it has. The last row has a fallback but no notice and expects silence.
        tray::SetSessionNotice(row.notice);
        tray::SetFallbackAvailable(row.fallback);
        gui->init();
        loop->drain();
        const std::vector<std::string> messages = journal->startingWith("main.showMessage");
        if (row.message.empty())
            EXPECT_TRUE(messages.empty());
        else
            EXPECT_EQ(messages, std::vector<std::string>{"main.showMessage(" + row.message + ")"});
    }
}

TEST_F(GuiMainTest, ShutdownDestroysTheWindowsInItsOrderAndDropsLaterWork) {
    gui->init();
    openEveryWindow();
    ASSERT_NE(windows->push, nullptr);
    ASSERT_NE(windows->secondFactor, nullptr);

    // This closure is still queued when shutdown() runs. Draining the loop later must find that it
    // does nothing, or it would create a main window again after all windows were destroyed.
    gui->showError("queued before the end");
    journal->clear();
    gui->shutdown();
    // The main window goes last here. Destruction without shutdown() takes it before the push and
    // second factor windows, as the next test shows, so the two orders must not be merged.
    EXPECT_EQ(entries(), (std::vector<std::string>{"tray_menu.destroy", "settings.destroy",
                                                   "second_factor.destroy", "push.destroy", "main.destroy"}));
    EXPECT_EQ(tray::Count(tray::Call::FallbackShutdown), 1);
    EXPECT_FALSE(gui->isOpenTrayMenu());

    // Queued closures do nothing, later posts are dropped at once, and no
    // window comes back.
    const size_t queued = loop->pending();
    gui->showMainWindow();
    gui->showTrayMenu(3, 4);
    gui->showSecondFactor(Zorv::AuthSecondFactorController::OTP,
                          {Zorv::ConnectionSession::instance().generation(), 1});
    // An unchanged count shows that the three requests were refused when posted and not merely
    // ignored when run. The error queued earlier is still part of the count.
    EXPECT_EQ(loop->pending(), queued);
    loop->drain();
    // The five entries are the destroy calls checked above. Anything more would mean that a queued
    // closure or a late request had reached a window.
    EXPECT_EQ(journal->entries().size(), 5u);
}

TEST_F(GuiMainTest, DestructionAtExitTakesTheWindowsInItsOwnOrder) {
    openEveryWindow();
    journal->clear();
    // No shutdown() comes first, so the order below is the one the controller's own destruction
    // gives.
    gui.reset();
    EXPECT_EQ(entries(), (std::vector<std::string>{"tray_menu.destroy", "settings.destroy", "main.destroy",
                                                   "push.destroy", "second_factor.destroy"}));
}

// --- tray menu -----------------------------------------------------------------------------

TEST_F(GuiMainTest, TrayClicksOpenTheMenuCreatedOnceAtTheClick) {
    gui->showTrayMenu(10, 20);
    loop->drain();
    EXPECT_TRUE(gui->isOpenTrayMenu());
    gui->showTrayMenu(11, 21);  // open already: nothing
    loop->drain();
    gui->showMainWindow();  // closes the menu
    loop->drain();
    EXPECT_FALSE(gui->isOpenTrayMenu());
    gui->showTrayMenu(30, 40);
    loop->drain();
    EXPECT_TRUE(gui->isOpenTrayMenu());
    // Closing the menu keeps the object: the second opening only moves it and opens it again. The
    // ignored click at (11, 21) leaves no setPosition, so an open menu does not jump to a new
    // place.
    EXPECT_EQ(windows->menusCreated, 1);
    EXPECT_EQ(journal->startingWith("tray_menu."),
              (std::vector<std::string>{"tray_menu.create", "tray_menu.setPosition(10, 20)",
                                        "tray_menu.openFocused", "tray_menu.close",
                                        "tray_menu.setPosition(30, 40)", "tray_menu.openFocused"}));
}

TEST_F(GuiMainTest, TrayClickRaisesAnOpenPopupInsteadOfTheMenu) {
    connectUntilPrompt(true);
    loop->drain();
    ASSERT_TRUE(windows->secondFactor && windows->secondFactor->visible());
    journal->clear();
    gui->showTrayMenu(5, 6);
    loop->drain();
    EXPECT_EQ(entries(), std::vector<std::string>{"second_factor.raise"});

    // The second factor prompt of the first half has to be gone before the push is shown, so that
    // the next click finds the push as the popup to raise.
    gui->setConnection(false, false);
    loop->drain();
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
    gui->beginPushAttempt();
    gui->showPush("approve", 30);
    loop->drain();
    journal->clear();
    gui->showTrayMenu(7, 8);
    loop->drain();
    EXPECT_EQ(entries(), std::vector<std::string>{"push.raise"});
    // The click opened no menu, yet its position is recorded: 7 and 8 are the coordinates of the
    // click that raised the push.
    EXPECT_EQ(gui->promptRecord().trayMenuX, 7);
    EXPECT_EQ(gui->promptRecord().trayMenuY, 8);
}

TEST_F(GuiMainTest, AReleasedMenuDiesAfterItsHandlerReturned) {
    gui->showTrayMenu(10, 20);
    loop->drain();
    // The release comes from inside the menu's own handler. Destroying the menu there would pull
    // the object from under running code, so the destruction is posted and happens at the next
    // drain.
    windows->menu->userRelease();
    EXPECT_FALSE(gui->isOpenTrayMenu()) << "the mirror follows the release at once";
    EXPECT_EQ(journal->count("tray_menu.destroy"), 0);
    loop->drain();
    EXPECT_EQ(journal->startingWith("tray_menu.").back(), "tray_menu.destroy");
    // The position in the journal proves the order: the handler's return must be logged before the
    // destroy. Counting the calls alone would not show a menu destroyed too early.
    EXPECT_LT(journal->find("tray_menu.releaseReturned"), journal->find("tray_menu.destroy"));

    gui->showTrayMenu(50, 60);
    loop->drain();
    // A released menu is not reused as a closed one is, so this click had to create a second one.
    EXPECT_EQ(windows->menusCreated, 2);
    EXPECT_TRUE(gui->isOpenTrayMenu());
}

TEST_F(GuiMainTest, AMenuReleasedWhileTheLoopTakesNoWorkIsKeptUntilTheWindowsGo) {
    gui->showTrayMenu(10, 20);
    loop->drain();
    // After quit() the loop accepts no posts, so the destruction cannot be put off in the usual
    // way. The menu must neither be destroyed in its handler nor leak, so the controller keeps it
    // until it goes itself.
    loop->quit();
    windows->menu->userRelease();
    EXPECT_EQ(journal->count("tray_menu.destroy"), 0);
    gui.reset();
    EXPECT_EQ(journal->count("tray_menu.destroy"), 1);
}

// --- the user's connect and disconnect -----------------------------------------------------

TEST_F(GuiMainTest, ConnectIsRefusedSilentlyWhileSomethingIsUnderWay) {
    struct Row {
        const char* name;
        void (*set)(GuiMain&);
        Zorv::GUIStatus shown;
    };
    // Each with the status that shows it.
    using S = Zorv::GUIStatus;
    const Row rows[] = {
        {"connecting", [](GuiMain&) { zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting); }, S::Connecting},
        {"connected", [](GuiMain&) { zorv_test::SetAttemptState(Zorv::ConnectionSession::Connected); }, S::Connected},
        {"connect in progress", [](GuiMain&) { zorv_test::SetThreadRunning(true); }, S::Connecting},
        {"stop requested", [](GuiMain&) { zorv_test::SetStopFlag(true); }, S::Connecting},
        {"disconnecting", [](GuiMain&) { zorv_test::SetDisconnecting(true); }, S::Disconnecting},
        {"push expired", [](GuiMain& g) { g.beginPushAttempt(); g.expirePushAttempt(); }, S::Disconnected},
    };
    // The push row expires its push but never finishes the attempt, and so it is refused. Once
    // finishPushAttempt() has run, the same request is taken as the retry, which the next test
    // covers.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetClientContext();
        row.set(*gui);
        Zorv::StatusUpdater::updateStatus(row.shown);
        // Setting up a row can post closures. They are dropped so that the pending count of 0
        // below speaks only of the refused request.
        loop->dropAll();
        journal->clear();
        // A request that starts an attempt raises the generation by one. Finding it unchanged
        // shows that the refusal came before any attempt was begun.
        const uint64_t generation = Zorv::ConnectionSession::instance().generation();
        gui->setConnection(true, false);
        EXPECT_TRUE(ConnectCalls().empty());
        EXPECT_EQ(loop->pending(), 0u);
        EXPECT_EQ(Zorv::ConnectionSession::instance().generation(), generation);
        gui->closePush();
    }
}

TEST_F(GuiMainTest, AConnectWhileAnExpiredPushOffersItsRetryIsThatRetry) {
    for (const bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray ? "from the tray" : "from the main window");
        ResetClientContext();
        zorv_test::app_core::Reset();
        // The push of the attempt expired and the attempt has ended: the
        // status shows Disconnected, the prompt offers the retry.
        const unsigned long id = gui->beginPushAttempt();
        // The push expires first and its attempt finishes after that, with the id
        // beginPushAttempt() gave. That leaves the state in which a connect counts as the retry.
        gui->expirePushAttempt();
        gui->finishPushAttempt(id);
        loop->dropAll();
        journal->clear();
        gui->setConnection(true, fromTray);
        ASSERT_EQ(ConnectCalls().size(), 1u);
        EXPECT_EQ(gui->pushStateNow(), GuiMain::PushIdle);
        // The retry takes its placement from this request and not from the expired attempt, so a
        // click in the tray moves the prompt to the tray.
        EXPECT_EQ(gui->promptRecord().promptPlacement, fromTray ? GuiMain::PlacementTray : GuiMain::PlacementMainWindow);
        loop->drain();
        // The expired prompt closed; the finish closure came too late to
        // say the request expired.
        EXPECT_EQ(journal->count("main.showMessage(Срок действия запроса истёк)"), 0);
    }
}

TEST_F(GuiMainTest, ConnectShowsWhyItCannotStart) {
    struct Row {
        const char* name;
        void (*change)(Profile&);
        const char* errorId;
    };
    // A null change marks the one row whose profile is fine and whose service link is lost
    // instead. The named gateway without a certificate gives 01-0120-0, so the certificate is
    // checked before a name is looked up.
    const Row rows[] = {
        {"service link lost", nullptr, "01-0129-0"},
        {"no profile", [](Profile& p) { p.id = -1; }, "01-0120-0"},
        {"no certificate", [](Profile& p) { p.certificate.uniqId.clear(); }, "01-0120-0"},
        {"no certificate, named gateway",
         [](Profile& p) {
             p.certificate.uniqId.clear();
             p.qetaAddrs[0] = QETAAddress{2, 0, "gw.example.org"};
         },
         "01-0120-0"},
        {"gateway address 0", [](Profile& p) { p.qetaAddrs[0].fa_ipaddr = 0; }, "01-0119-0"},
        {"no gateway chosen", [](Profile& p) { p.usingQetaAddr = -1; }, "01-0119-0"},
        {"index past the list", [](Profile& p) { p.usingQetaAddr = 1; }, "01-0119-0"},
        {"index 4", [](Profile& p) {
             // With five entries the index 4 lies inside the list and is still refused with
             // 01-0119-0. Being inside the list is therefore not enough for an index to be
             // accepted.
             p.qetaAddrs.resize(5, p.qetaAddrs[0]);
             p.usingQetaAddr = 4;
         },
         "01-0119-0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetClientContext();
        Profile profile = UsableProfile();
        if (row.change)
            row.change(profile);
        else
            zorv_test::SetServiceLink(GuiContext::ServiceLink::Lost);
        SetActiveProfile(profile);
        journal->clear();
        gui->setConnection(true, false);
        loop->drain();
        EXPECT_TRUE(ConnectCalls().empty());
        // The whole list is compared, so a row that showed a second error after the right one
        // would fail too.
        EXPECT_EQ(journal->startingWith("main.showError"),
                  std::vector<std::string>{std::string("main.showError(") + row.errorId + ")"});
    }
    // The service announced its stop.
    ResetClientContext();
    SetActiveProfile(UsableProfile());
    // The service link is not set to lost here and the profile is usable. A nonzero stop time
    // alone must refuse the connect, with the same error as a lost link.
    g_GuiContext.serviceStoppedAtMs = 1;
    journal->clear();
    gui->setConnection(true, false);
    loop->drain();
    EXPECT_EQ(journal->startingWith("main.showError"), std::vector<std::string>{"main.showError(01-0129-0)"});
}

TEST_F(GuiMainTest, AUsableProfileConnectsWithPromptsPlacedByTheRequest) {
    gui->showSettingsWindow();
    loop->drain();
    for (const bool fromTray : {true, false}) {
        SCOPED_TRACE(fromTray);
        zorv_test::app_core::Reset();
        journal->clear();
        const uint64_t before = Zorv::ConnectionSession::instance().generation();
        gui->setConnection(true, fromTray);
        ASSERT_EQ(ConnectCalls().size(), 1u);
        const zorv_test::app_core::ConnectCall call = ConnectCalls()[0];
        EXPECT_FALSE(call.autoMode);
        EXPECT_EQ(call.ticket, Zorv::AttemptTicket::Fresh());
        EXPECT_EQ(Zorv::ConnectionSession::instance().generation(), before + 1);
        const GuiMain::PromptRecord record = gui->promptRecord();
        EXPECT_EQ(record.promptPlacement, fromTray ? 2 : 1);
        EXPECT_EQ(record.connectFromTray, fromTray);
        EXPECT_EQ(record.connectGeneration, before + 1);
        // The loop has not been drained since the request, so the settings window is closed inside
        // setConnection(). The close is made in both rounds, although the second finds the window
        // closed already.
        EXPECT_EQ(entries(), std::vector<std::string>{"settings.close"});
    }
}

TEST_F(GuiMainTest, AGatewayNameIsResolvedOffTheLoopAndItsAddressKept) {
    Profile profile = UsableProfile();
    profile.qetaAddrs[0] = QETAAddress{2, 0, "localhost"};
    // The names must be known before setConnection() starts the look-up, and the object must
    // outlive the answer, so it is declared ahead of the request and lasts to the end of the test.
    const LocalhostResolves resolver;
    SetActiveProfile(profile);
    gui->setConnection(true, false);
    // The request returned before the look-up: its answer comes back
    // through the loop.
    EXPECT_TRUE(ConnectCalls().empty());
    ASSERT_TRUE(drainUntil([] { return !ConnectCalls().empty(); }));
    EXPECT_EQ(ConnectCalls().size(), 1u);
    // The address is read from the active profile and not from the local copy above, which still
    // has 0. The answer must be written back where the connection will read it.
    EXPECT_EQ(CurrentProfileCopy().qetaAddrs[0].fa_ipaddr, 0x7F000001u);
    EXPECT_EQ(gui->promptRecord().promptPlacement, GuiMain::PlacementMainWindow);
}

TEST_F(GuiMainTest, ALookUpIsTheAttemptsFirstStageAndItsAnswerActsOnlyForIt) {
    Profile profile = UsableProfile();
    profile.qetaAddrs[0] = QETAAddress{2, 0, "localhost"};
    const struct Row {
        const char* name;
        void (*then)(GuiMain&);
        size_t connects;
        Zorv::GUIStatus after;
    } rows[] = {
        // Disconnect is offered during the look-up and cancels it at once.
        {"a disconnect meanwhile", [](GuiMain& g) { g.setConnection(false, false); }, 0,
         Zorv::GUIStatus::Disconnected},
        // The answer was for the profile the user has left: nothing connects.
        {"a switch to another profile meanwhile",
         [](GuiMain&) {
             Profile other = UsableProfile();
             // Only the id tells this profile from the first one, so a changed id is enough for
             // the answer to be discarded.
             other.id += 1;
             SetActiveProfile(other);
         },
         0, Zorv::GUIStatus::Disconnected},
        // The answer was for a name the entry no longer holds: the attempt
        // ends without a word about a name nobody looked up.
        {"the entry renamed meanwhile",
         [](GuiMain&) { WithCurrentProfile([](Profile& p) { p.qetaAddrs[0].fa_url = "gw.renamed.example"; }); }, 0,
         Zorv::GUIStatus::Disconnected},
        // A second Connect is refused as for any attempt under way; the
        // first one's answer connects.
        {"a second connect meanwhile", [](GuiMain& g) { g.setConnection(true, true); }, 1,
         Zorv::GUIStatus::Connecting},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetClientContext();
        zorv_test::app_core::Reset();
        journal->clear();
        const LocalhostResolves resolver;
        // No answer comes back before every request has been made.
        zorv_test::hold_answers();
        SetActiveProfile(profile);
        gui->setConnection(true, false);
        // Connecting is published at once, as for any attempt.
        EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), Zorv::GUIStatus::Connecting);
        EXPECT_TRUE(zorv_test::TheSession().lookingUp());
        row.then(*gui);
        // This runs what the request in between has posted. The answer is still held, so the
        // closure counted further down can only be the answer itself.
        loop->drain();
        ASSERT_TRUE(zorv_test::wait_for_held(1));
        EXPECT_EQ(zorv_test::resolution_count(), 1) << "one look-up per attempt";
        zorv_test::release_answers();
        // The answer is posted from another thread, so the test has to wait for it. The exact
        // count is asserted afterwards, so that a second closure would not pass unnoticed.
        ASSERT_TRUE(waitUntil([&] { return loop->pending() >= 1; }));
        ASSERT_EQ(loop->pending(), 1u);
        loop->drain();
        EXPECT_EQ(ConnectCalls().size(), row.connects);
        EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), row.after);
        EXPECT_TRUE(journal->startingWith("main.showError").empty());
        if (row.connects == 1) {
            // The second connect asked for the tray, with true as its last argument. It was
            // refused and so must not move the prompts of the attempt that is under way.
            EXPECT_EQ(gui->promptRecord().promptPlacement, GuiMain::PlacementMainWindow);
        }
    }
}

TEST_F(GuiMainTest, DisconnectWhileIdleSendsNothingButCancelsThePrompts) {
    connectUntilPrompt(false);
    loop->drain();
    ASSERT_TRUE(gui->promptRecord().promptShown);
    // The attempt's thread is gone; the prompt keeps the attempt connecting
    // and the status at Connecting, so clear both to be idle.
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
    journal->clear();
    gui->setConnection(false, false);
    loop->drain();
    EXPECT_TRUE(DisconnectCalls().empty());
    EXPECT_EQ(gui->pushStateNow(), GuiMain::PushCancelled);
    EXPECT_FALSE(gui->promptRecord().promptShown);
    EXPECT_FALSE(zorv_test::PromptPending());
    EXPECT_EQ(journal->count("main.closeSecondFactor"), 2) << "at once and by the cancellation closure";
}

TEST_F(GuiMainTest, DisconnectRunsWhenAConnectOrAStatusIsThere) {
    struct Row {
        const char* name;
        void (*set)();
    };
    // Each condition is enough by itself. The last row sets only the published status, so a
    // disconnect must go out even where the row has put no attempt under way.
    const Row rows[] = {
        {"connecting", [] { zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting); }},
        {"thread running", [] { zorv_test::SetThreadRunning(true); }},
        {"status connected", [] { Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetClientContext();
        zorv_test::app_core::Reset();
        row.set();
        gui->setConnection(false, true);
        ASSERT_EQ(DisconnectCalls().size(), 1u);
        const zorv_test::app_core::DisconnectCall call = DisconnectCalls()[0];
        EXPECT_EQ(call.reason, "GUI requested disconnect");
        // The request is made on the event-loop thread, which must not block until the connection
        // is down. The ticket Any() below makes it apply to whatever attempt is current, not to
        // that of one prompt.
        EXPECT_FALSE(call.wait);
        EXPECT_EQ(call.ticket, Zorv::AttemptTicket::Any());
    }
}

// --- the process instance --------------------------------------------------------------------

TEST(GuiMainInstance, DetachedThreadsMayCallItUntilTheProcessEnds) {
    zorv_test::TempDir dir;
    // The process that makes the window calls ends during the test, and its memory goes with it. A
    // journal file named through the environment is what the parent can still read.
    const std::string file = dir.file("windows.jsonl");
    EXPECT_EXIT(
        {
            setenv("ZORV_WINDOW_JOURNAL", file.c_str(), 1);
            GuiMain* gui = GuiMain::instance();
            ASSERT_EQ(gui, GuiMain::instance());
            auto loop = std::make_shared<Zorv::HeadlessUiLoop>();
            gui->setUiLoop(loop);
            zorv_test::windows::FakeWindowFactory::install(*gui,
                                                          std::make_shared<zorv_test::windows::WindowJournal>());
            gui->showMainWindow();
            gui->showTrayMenu(1, 2);
            std::atomic<bool> running{false};
            std::thread([gui, &running] {
                running = true;
                for (;;) {
                    gui->showError("01-0064-0");
                    Zorv::ConnectionSession& session = Zorv::ConnectionSession::instance();
                    // A granted connect leaves the connection thread marked as running. Clearing
                    // the mark lets the loop go on exercising the gate while the process ends.
                    if (session.beginConnect(false, session.freshTicket()))
                        zorv_test::SetThreadRunning(false);
                    gui->isOpenTrayMenu();
                }
            }).detach();
            while (!running)
                std::this_thread::yield();
            loop->post([&] { loop->quit(); });
            loop->run();
            // The loop has ended; the thread goes on while the process exits.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // At exit the windows went, the tray menu first; nothing came after.
    std::vector<std::string> calls;
    std::istringstream lines(zorv_test::read_file(file));
    // The file holds one JSON object per line, and each becomes "window.call", such as
    // "main.destroy", to compare with the same names as in the other tests.
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        calls.push_back(entry.at("window").get<std::string>() + "." + entry.at("call").get<std::string>());
    }
    // This guards the step back from the end below: with fewer than two entries, calls.end() - 2
    // would point before the start of the vector.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"tray_menu.destroy", "main.destroy"}));
}

TEST_F(GuiMainTest, AGatewayNameThatDoesNotResolveShowsItsOwnError) {
    // Resolved in a network namespace of its own, so no query leaves the machine.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Entering a new network namespace can be refused for lack of privilege. The code 77 keeps
        // that apart from 1, a failed check, so that the parent can skip instead of fail.
        if (unshare(CLONE_NEWNET) != 0)
            _exit(77);
        Profile profile = UsableProfile();
        // The top-level name "invalid" is reserved and never resolves, so the failure does not
        // depend on what names exist.
        profile.qetaAddrs[0] = QETAAddress{2, 0, "gw.zorvlink.invalid"};
        SetActiveProfile(profile);
        gui->setConnection(true, false);
        const bool answered = drainUntil([&] { return !journal->startingWith("main.showError").empty(); });
        const bool shown = answered &&
            journal->startingWith("main.showError") == std::vector<std::string>{"main.showError(01-0624-0)"};
        // Checks made in the child would not reach the parent's test result, so the outcome
        // travels as the exit code. _exit() leaves without running the exit handlers copied from
        // the parent.
        _exit(shown && ConnectCalls().empty() && CurrentProfileCopy().qetaAddrs[0].fa_ipaddr == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code means something only if the child ended by itself. A child killed by a signal
    // fails here, before its status is read as a code.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "SKIPPED LOUDLY: this machine gives the test no network namespace (unshare failed)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
