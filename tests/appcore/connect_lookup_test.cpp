// The look-up of a gateway's name as the first stage of the attempt, on the
// process's controller with the real Connect and the fake service, and the
// stand-in resolver that can keep its answer back as a silent name server
// does: Connecting is shown at once, further Connects are refused, Disconnect
// cancels it, and the answer acts only for its attempt and its entry. A
// connect without an address looks the name up at each request until it
// answers, and a disconnect ends such a look-up at once.
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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

// Holds the profile store's lock on a thread of its own until released:
// whatever needs the store meanwhile waits.
class StoreHold {
public:
    StoreHold() : thread_([this] { WithProfileConfig([this](ProfileConfig&) { hold(); }); }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    ~StoreHold() {
        release();
        thread_.join();
    }
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;

    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    void hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::thread thread_;
};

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

    // The service's reconnect starts a connect (which the gateway would
    // take) whose first request waits for its look-up on a name server that
    // keeps the answer back; false when it does not come to wait.
    bool reconnectWaitingOnTheNameServer() {
        zorv_test::hold_answers();
        return service.command("connect_plan 0:0:10:7") && service.command("send 50 3 0 2") &&
               zorv_test::wait_for_held(1);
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
    const uint64_t attempts = ConnectionSession::instance().attempt();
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
    EXPECT_EQ(Connect(true, Zorv::AttemptTicket::Fresh()), -1) << "an automatic connect waits for the look-up too";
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
    EXPECT_EQ(ConnectionSession::instance().attempt(), attempts);
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);

    // Connect again: one more look-up, whose address the request carries.
    ASSERT_TRUE(service.command("connect_plan 0:0:10:7"));
    pickConnectRow();
    ASSERT_TRUE(runUntil([&] { return connectRequests().size() == 1 && !zorv_test::ThreadRunning(); }));
    EXPECT_EQ(connectRequests()[0]["gateway"], kResolved);
    EXPECT_EQ(zorv_test::resolution_count(), 2);
    EXPECT_EQ(ConnectionSession::instance().attempt(), attempts + 1);
}

// The answer of a look-up the user cancelled comes back while a later
// look-up of the same name for the same profile runs: it is not the later
// one's. It hands nothing over and ends nothing, so no Connect can take it
// and Connecting stays; only the later look-up's answer reaches the Connect.
TEST_F(ConnectLookUpTest, TheAnswerOfACancelledLookUpDoesNothingForTheNextOne) {
    ConnectionSession& session = ConnectionSession::instance();
    const Zorv::LookUpTicket cancelled = session.beginLookUp(kProfileId, kName).ticket;
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(session.cancelLookUp());
    const Zorv::LookUpTicket next = session.beginLookUp(kProfileId, kName).ticket;
    ASSERT_TRUE(next);
    ASSERT_NE(next, cancelled);
    ASSERT_EQ(ConnectionSession::status(), GUIStatus::Connecting);
    const uint64_t attempts = session.attempt();

    struct Row {
        const char* name;
        std::function<bool()> answer;  // what the stale answer asks of the session
    };
    const Row rows[] = {
        {"still wanted", [&] { return session.lookUpCurrent(cancelled); }},
        {"hand-over", [&] { return session.handOverLookUp(cancelled, kProfileId, kName, kResolved); }},
        {"end", [&] { return session.endLookUp(cancelled); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.answer());
        EXPECT_TRUE(session.lookUpCurrent(next));
        EXPECT_EQ(ConnectionSession::status(), GUIStatus::Connecting);
        EXPECT_FALSE(session.beginConnect(false, session.freshTicket())) << "nothing was handed over";
        EXPECT_EQ(session.attempt(), attempts);
    }

    ASSERT_TRUE(session.handOverLookUp(next, kProfileId, kName, kResolved));
    ConnectionSession::ConnectGrant grant = session.beginConnect(false, session.freshTicket());
    grant.announce();
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant.gateway, kResolved);
    EXPECT_EQ(grant.ticket.number, attempts + 1);
    session.releaseConnect(kProfileId, true);
    EXPECT_TRUE(session.idle());
}

// How a connect finds its gateway's address. The user's Connect asks the
// resolver once, in its look-up stage, and every request carries the answer.
// A connect of the service or of the start has no look-up stage: while the
// name has no address each request looks it up again, and the first answer
// goes to that request and every one after it.
TEST_F(ConnectLookUpTest, AConnectWithoutAnAddressLooksTheNameUpAtEachRequestUntilItAnswers) {
    enum class Start { User, ServiceReconnect, StartUp };
    struct Row {
        const char* name;
        Start start;
        int answersFrom;  // the first resolution that answers
        std::vector<uint32_t> sent;
        int lookUps;
    };
    const Row rows[] = {
        {"the user's Connect", Start::User, 1, {kResolved, kResolved, kResolved}, 1},
        {"the service's reconnect, the name server up at once", Start::ServiceReconnect, 1,
         {kResolved, kResolved, kResolved}, 1},
        {"the service's reconnect, the name server up from the second request", Start::ServiceReconnect, 2,
         {0, kResolved, kResolved}, 2},
        {"the start's connect, the name server up from the third request", Start::StartUp, 3,
         {0, 0, kResolved}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zorv_test::set_resolvable_names({{kName, kResolved}});
        zorv_test::answer_from_call(row.answersFrom);
        SetActiveProfile(NamedProfile());
        ASSERT_TRUE(service.command("connect_reset"));
        const size_t before = connectRequests().size();
        // Two failures with retries left, then the connection.
        ASSERT_TRUE(service.command("connect_plan 2:16:10 2:16:10 0:0:10:7"));
        switch (row.start) {
        case Start::User:
            gui->setConnection(true, false);
            break;
        case Start::ServiceReconnect:
            // The service's wake with its reconnect action.
            ASSERT_TRUE(service.command("send 50 3 0 2"));
            break;
        case Start::StartUp:
            // What the start does with the word "connect".
            ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
            break;
        }
        ASSERT_TRUE(
            driveUntil([&] { return connectRequests().size() == before + 3 && !zorv_test::ThreadRunning(); }));
        const std::vector<nlohmann::json> requests = connectRequests();
        std::vector<uint32_t> sent;
        for (size_t i = before; i < requests.size(); ++i)
            sent.push_back(requests[i]["gateway"].get<uint32_t>());
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(zorv_test::resolution_count(), row.lookUps);
        EXPECT_EQ(zorv_test::AttemptState(), ConnectionSession::Connected);
        // The address found is kept with the entry.
        EXPECT_EQ(CurrentProfileCopy().qetaAddrs[0].fa_ipaddr, kResolved);
        Disconnect("end of the row", true, Zorv::AttemptTicket::Any());
        ASSERT_TRUE(settle());
    }
}

// A name that never resolves: every request looks it up and goes out with
// address 0, and the attempt ends after its limit with the error of its last
// request.
TEST_F(ConnectLookUpTest, ANameThatNeverResolvesEndsTheAutomaticConnectAfterItsLimit) {
    zorv_test::set_resolvable_names({});
    ASSERT_TRUE(service.command("connect_plan 2:16:3 2:16:3 2:16:3"));
    ASSERT_TRUE(service.command("send 50 3 0 2"));
    ASSERT_TRUE(driveUntil([&] { return connectRequests().size() == 3 && settle(); }));
    for (const nlohmann::json& request : connectRequests())
        EXPECT_EQ(request["gateway"], 0u);
    EXPECT_EQ(zorv_test::resolution_count(), 3);
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_TRUE(ConnectionSession::instance().idle());
    EXPECT_EQ(connectRequests().size(), 3u) << "no request past the limit";
    EXPECT_EQ(AttemptRecord().lastErrorId(), idOf(2, 16));
    EXPECT_EQ(CurrentProfileCopy().qetaAddrs[0].fa_ipaddr, 0u);
}

// The user disconnects while a connect of the service waits on a name server
// that does not answer: the attempt ends at once, with nothing sent to the
// gateway, and the answer that comes later does nothing.
TEST_F(ConnectLookUpTest, ADisconnectDuringARequestsLookUpEndsTheAttemptAtOnce) {
    ASSERT_TRUE(reconnectWaitingOnTheNameServer());
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Connecting);
    gui->setConnection(false, false);
    ASSERT_TRUE(driveUntil([&] { return settle(); }));
    EXPECT_EQ(zorv_test::held_count(), 1) << "the attempt ended while its look-up still waited";
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_TRUE(ConnectionSession::instance().idle());
    EXPECT_TRUE(connectRequests().empty());
    EXPECT_EQ(disconnectRequests().size(), 1u);

    zorv_test::release_answers();
    ASSERT_TRUE(runUntil([] { return zorv_test::held_count() == 0; }));
    EXPECT_TRUE(connectRequests().empty());
    EXPECT_EQ(CurrentProfileCopy().qetaAddrs[0].fa_ipaddr, 0u) << "an answer for no attempt is not kept";
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
}

// The user disconnects just as the name server answers a request's look-up,
// while the connection thread cannot go on with the answer yet (the profile
// store is held): the grant comes before the request went, so none goes,
// whichever of the answer and the stop the thread sees first, and the
// attempt ends Disconnected and idle.
TEST_F(ConnectLookUpTest, ADisconnectGrantedAsTheLookUpAnswersStopsTheRequest) {
    ConnectionSession& session = ConnectionSession::instance();
    ASSERT_TRUE(reconnectWaitingOnTheNameServer());
    {
        StoreHold store;
        zorv_test::release_answers();
        // The answer is on its way back to the connection thread.
        ASSERT_TRUE(waitUntil([] { return zorv_test::held_count() == 0; }));
        std::thread user([] { Disconnect("GUI requested disconnect", false, Zorv::AttemptTicket::Any()); });
        // Granted: the connection thread is asked to stop. The store is held
        // still, so the disconnect itself waits after its gate.
        const bool granted = waitUntil([&] { return session.stopFlag(); });
        store.release();
        user.join();
        ASSERT_TRUE(granted);
    }
    ASSERT_TRUE(driveUntil([&] { return settle(); }));
    EXPECT_TRUE(connectRequests().empty()) << "a connect request went out after the disconnect was granted";
    EXPECT_EQ(disconnectRequests().size(), 1u);
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_TRUE(session.idle());
    EXPECT_TRUE(journal->startingWith("main.showError").empty()) << "a stop shows no failure";
    EXPECT_EQ(iconAtRest(), int(Zorv::TrayIconId::Disconnected));
}

// The stop comes with the answer: the name server answers a request's
// look-up and the attempt is asked to stop, both before the connection thread
// looks again (the session's lock is held meanwhile, and the stop request is
// set under it as a disconnect's gate sets it). The stop wins: the answer is
// for no attempt any more, so the stored profile keeps no address of it, and
// nothing goes to the service.
TEST_F(ConnectLookUpTest, AStopThatComesWithTheAnswerKeepsNoAddress) {
    ConnectionSession& session = ConnectionSession::instance();
    ASSERT_TRUE(reconnectWaitingOnTheNameServer());
    const pid_t resolver = zorv_test::last_resolving_thread();
    bool answered = false;
    session.setForTest([&](ConnectionSession::Snapshot& s) {
        zorv_test::release_answers();
        // The answer is kept for the attempt, and its thread waits for the
        // session's lock to wake the attempt.
        answered = waitUntil([&] { return zorv_test::held_count() == 0 && zorv_test::thread_sleeps(resolver); });
        s.stopRequested = true;
    });
    ASSERT_TRUE(answered);
    ASSERT_TRUE(driveUntil([&] { return settle(); }));
    EXPECT_EQ(CurrentProfileCopy().qetaAddrs[0].fa_ipaddr, 0u) << "an answer that came with the stop was kept";
    EXPECT_TRUE(connectRequests().empty());
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_TRUE(session.idle());
    EXPECT_TRUE(journal->startingWith("main.showError").empty()) << "a stop shows no failure";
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
