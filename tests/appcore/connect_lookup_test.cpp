// The look-up of a gateway's name as the first stage of the attempt, on the
// process's controller with the real Connect and the fake service, and the
// stand-in resolver that can keep its answer back as a silent name server
// does: Connecting is shown at once, further Connects are refused, Disconnect
// cancels it, and the answer acts only for its attempt and its entry. Each
// attempt asks the resolver once and hands the address on to the request.
#include <cstdio>
#include <string>

#include "common/profileUpdater.h"
#include "common/zorv_globals.h"
#include "connect_fixture.h"
#include "fake_resolver.h"
#include "gui_tray_icon_id.h"
#include "session_state.h"

using namespace zorv_test::connect;
using Zorv::ConnectionSession;
using Zorv::GUIStatus;

namespace {

constexpr uint32_t kResolved = 0x0A000009;  // 10.0.0.9
constexpr char kName[] = "gw.example";

// A usable profile whose gateway in use is a name without an address.
Profile NamedProfile(int32_t id = kProfileId) {
    Profile p = UsableProfile();
    p.id = id;
    p.qetaAddrs[0] = QETAAddress{2, 0, kName};
    return p;
}

class ConnectLookUpTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        zorv_test::set_resolvable_names({{kName, kResolved}});
        SetActiveProfile(NamedProfile());
        ASSERT_TRUE(service.command("connect_reset"));
        gui->showTrayMenu(10, 20);
        loop->drain();
        ASSERT_NE(windows->menu, nullptr);
    }
    void TearDown() override {
        zorv_test::release_answers();
        ConnectTest::TearDown();
    }

    // The tray menu's connect row, as the user picks it.
    void pickConnectRow() {
        windows->menu->userPickConnect();
        loop->drain();
    }
    int menuShows() {
        loop->drain();
        return windows->menu->shownStatus();
    }

    // The late answer of a look-up has come back to the loop and done what
    // it does.
    bool lateAnswerDone(int before) {
        return runUntil([&] { return logCount("Gateway look-up answered after its attempt ended") > before; });
    }
};

}  // namespace

// A Connect on a name whose resolver never answers.
TEST_F(ConnectLookUpTest, WhileTheNameServerIsSilentConnectingIsShownAndDisconnectCancels) {
    zorv_test::hold_answers();
    const unsigned long attempts = gui->currentAttempt();
    pickConnectRow();
    ASSERT_TRUE(zorv_test::wait_for_held(1));
    // Connecting at once, in the tray menu and for every window, with the
    // tray icon animating.
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Connecting);
    EXPECT_EQ(menuShows(), int(GUIStatus::Connecting));
    EXPECT_TRUE(Zorv::TrayIconPresenter::AnimationRunning());
    EXPECT_FALSE(ConnectionSession::instance().idle());

    // Further Connects are refused as for any attempt under way, without a
    // word and without another look-up.
    gui->setConnection(true, false);
    EXPECT_EQ(Connect(true, 0, 0), -1) << "an automatic connect waits for the look-up too";
    loop->drain();
    EXPECT_EQ(zorv_test::resolution_count(), 1);
    EXPECT_TRUE(journal->startingWith("main.showError").empty());

    // The row offers Disconnect, which cancels the look-up: Connect is offered
    // again at once, and the service hears of nothing.
    pickConnectRow();
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_EQ(menuShows(), int(GUIStatus::Disconnected));
    EXPECT_TRUE(ConnectionSession::instance().idle());
    EXPECT_TRUE(ConnectionSession::Agrees(ConnectionSession::instance().snapshot()));
    EXPECT_TRUE(disconnectRequests().empty());
    EXPECT_EQ(iconAtRest(), int(Zorv::TrayIconId::Disconnected));

    // The late answer does nothing.
    const int before = logCount("Gateway look-up answered after its attempt ended");
    zorv_test::release_answers();
    ASSERT_TRUE(lateAnswerDone(before));
    EXPECT_TRUE(connectRequests().empty());
    EXPECT_EQ(gui->currentAttempt(), attempts);
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);

    // Connect again: one more look-up, whose address the request carries.
    ASSERT_TRUE(service.command("connect_plan 0:0:10:7"));
    pickConnectRow();
    ASSERT_TRUE(runUntil([&] { return connectRequests().size() == 1 && !zorv_test::ThreadRunning(); }));
    EXPECT_EQ(connectRequests()[0]["gateway"], kResolved);
    EXPECT_EQ(zorv_test::resolution_count(), 2);
    EXPECT_EQ(gui->currentAttempt(), attempts + 1);
}

// The attempt asks the resolver once, however many requests its thread
// sends; the address goes to each of them as a value.
TEST_F(ConnectLookUpTest, EachAttemptAsksTheResolverOnce) {
    struct Row {
        const char* name;
        bool user;  // the user's Connect (with its look-up stage), or one of the start or the service
        uint32_t sent;  // the name's address, 0 when it does not resolve
    };
    for (const Row& row : {Row{"the user's Connect", true, kResolved},
                           Row{"a Connect of the start or the service", false, kResolved},
                           Row{"a Connect of the service on a name that does not resolve", false, 0}}) {
        SCOPED_TRACE(row.name);
        if (row.sent != 0)
            zorv_test::set_resolvable_names({{kName, kResolved}});
        else
            zorv_test::set_resolvable_names({});
        SetActiveProfile(NamedProfile());
        ASSERT_TRUE(service.command("connect_reset"));
        const size_t before = connectRequests().size();
        // Two failures with retries left, then the connection.
        ASSERT_TRUE(service.command("connect_plan 2:16:10 2:16:10 0:0:10:7"));
        if (row.user)
            gui->setConnection(true, false);
        else
            ASSERT_EQ(Connect(false, 0, 0), 0);
        ASSERT_TRUE(
            driveUntil([&] { return connectRequests().size() == before + 3 && !zorv_test::ThreadRunning(); }));
        const std::vector<nlohmann::json> requests = connectRequests();
        for (size_t i = before; i < requests.size(); ++i)
            EXPECT_EQ(requests[i]["gateway"], row.sent);
        EXPECT_EQ(zorv_test::resolution_count(), 1);
        Disconnect("end of the row", true, 0, 0);
        ASSERT_TRUE(settle());
    }
}

// A switch to another profile and back while the name is looked up.
TEST_F(ConnectLookUpTest, ASwitchAwayAndBackEndsTheAttemptOfTheLookUp) {
    // Each switch saves the store, here in a folder of the test's.
    zorv_test::TempDir settings;
    std::snprintf(settingsDir, sizeof settingsDir, "%s", settings.path().c_str());
    struct Forget {
        ~Forget() { settingsDir[0] = '\0'; }
    } forget;
    WithProfileConfig([](ProfileConfig& store) {
        Profile office = NamedProfile(0);
        Profile home = UsableProfile();
        home.id = 1;
        store.profiles = {office, home};
        store.size = 2;
        store.in_use = 0;
    });
    zorv_test::hold_answers();
    pickConnectRow();
    ASSERT_TRUE(zorv_test::wait_for_held(1));
    ASSERT_TRUE(Zorv::detail::ProfileUpdater::updateActiveProfile(1).has_value());
    // The attempt of the look-up ended with the switch: Connect is offered.
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_TRUE(ConnectionSession::instance().idle());
    EXPECT_EQ(iconAtRest(), int(Zorv::TrayIconId::Disconnected));
    ASSERT_TRUE(Zorv::detail::ProfileUpdater::updateActiveProfile(0).has_value());
    const int before = logCount("Gateway look-up answered after its attempt ended");
    zorv_test::release_answers();
    ASSERT_TRUE(lateAnswerDone(before));
    EXPECT_TRUE(connectRequests().empty()) << "the old request connected after a switch back";
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_TRUE(journal->startingWith("main.showError").empty());
}

// The entry in use renamed while its old name is looked up.
TEST_F(ConnectLookUpTest, AnEntryRenamedDuringTheLookUpEndsTheAttemptWithoutAWord) {
    zorv_test::hold_answers();
    pickConnectRow();
    ASSERT_TRUE(zorv_test::wait_for_held(1));
    WithCurrentProfile([](Profile& p) { p.qetaAddrs[0].fa_url = "gw.renamed.example"; });
    zorv_test::release_answers();
    ASSERT_TRUE(runUntil([] { return ConnectionSession::instance().idle(); }));
    EXPECT_EQ(menuShows(), int(GUIStatus::Disconnected));
    EXPECT_TRUE(connectRequests().empty());
    EXPECT_TRUE(journal->startingWith("main.showError").empty())
        << "no error names a name nobody looked up";
    EXPECT_EQ(zorv_test::resolution_count(), 1);
    EXPECT_TRUE(animatedWhileConnecting());
    EXPECT_EQ(iconAtRest(), int(Zorv::TrayIconId::Disconnected));
}

// A name that does not resolve ends the attempt with its own error.
TEST_F(ConnectLookUpTest, ANameThatDoesNotResolveEndsTheAttemptWithItsError) {
    zorv_test::set_resolvable_names({});
    pickConnectRow();
    ASSERT_TRUE(runUntil([&] { return windowLogged("main.showError(01-0624-0)"); }));
    EXPECT_TRUE(ConnectionSession::instance().idle());
    EXPECT_EQ(menuShows(), int(GUIStatus::Disconnected));
    EXPECT_TRUE(connectRequests().empty());
    // The service is there: the failure shows the disconnected icon.
    EXPECT_TRUE(animatedWhileConnecting());
    EXPECT_EQ(iconAtRest(), int(Zorv::TrayIconId::Disconnected));
}
