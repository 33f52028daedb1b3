// The user's Connect at the moment Disconnected is published, on every road
// that ends an attempt or a connection: from the main window and from the
// tray, the click either starts an attempt or shows its error id; and after
// the link to the service is registered again, an open second-factor prompt
// closes with the error that says the service was unavailable. On every road
// the tray icon animates while the attempt connects, and at Disconnected
// shows the icon that road ends in.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "connect_fixture.h"
#include "gui_housekeeping.h"
#include "gui_tray_icon_id.h"
#include "gui_service.h"
#include "session_state.h"

using namespace zorv_test::connect;
using Zorv::ConnectionSession;
using Zorv::GUIStatus;

namespace {

// The click the user makes as soon as the windows show Disconnected. The
// slot that sees the publication posts the click to the loop, as a window
// does, and keeps the publishing thread until the click has run, so the
// click meets the state of that very moment.
class ClickAtDisconnected {
public:
    ClickAtDisconnected(GuiMain* gui, std::shared_ptr<zorv_test::windows::TestUiLoop> loop, bool fromTray)
        : gui_(gui), loop_(std::move(loop)), fromTray_(fromTray) {
        link_ = Zorv::StatusUpdater::statusChanged.connect([this](GUIStatus status) { seen(status); });
    }
    ~ClickAtDisconnected() { link_.disconnect(); }

    void arm() { armed_ = true; }
    bool clicked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return clicked_;
    }
    // The snapshot the slot took when it saw Disconnected.
    bool agreed() const { return agreed_; }
    uint64_t attemptsBefore() const { return before_; }
    uint64_t attemptsAfter() const { return after_; }
    // The tray icon's animation had ended at Disconnected, and the icon then.
    bool animationEnded() const { return animationEnded_; }
    int icon() const { return icon_; }

private:
    void seen(GUIStatus status) {
        if (status != GUIStatus::Disconnected || !armed_.exchange(false))
            return;
        agreed_ = ConnectionSession::Agrees(ConnectionSession::instance().snapshot());
        // The presenter saw Disconnected before this slot: the animation
        // ends, and the icon it leaves is the road's.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Zorv::TrayIconPresenter::AnimationRunning() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        animationEnded_ = !Zorv::TrayIconPresenter::AnimationRunning();
        icon_ = zorv_test::tray::LastIcon();
        loop_->post([this] {
            before_ = ConnectionSession::instance().attempt();
            gui_->setConnection(true, fromTray_);
            after_ = ConnectionSession::instance().attempt();
            std::lock_guard<std::mutex> lock(mutex_);
            clicked_ = true;
            done_.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait_for(lock, std::chrono::seconds(10), [this] { return clicked_; });
    }

    GuiMain* gui_;
    std::shared_ptr<zorv_test::windows::TestUiLoop> loop_;
    bool fromTray_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> agreed_{false};
    std::atomic<bool> animationEnded_{false};
    std::atomic<int> icon_{-1};
    uint64_t before_ = 0;
    uint64_t after_ = 0;
    std::mutex mutex_;
    std::condition_variable done_;
    bool clicked_ = false;
    Zorv::scoped_connection link_;
};

class ConnectRoadTest : public ConnectTest {
protected:
    void TearDown() override {
        bringTheServiceBack();
        Zorv::ServicePki::SetAttachedVerifierForTest(nullptr);
        ConnectTest::TearDown();
    }

    // A reconnect still trying finds the service again and ends.
    void bringTheServiceBack() {
        if (vanished)
            service.command("return");
        vanished = false;
        endTheTick();
        EXPECT_TRUE(driveUntil([] { return Zorv::Housekeeping::ReconnectThreadsRunning() == 0; }))
            << "a reconnect is still trying";
    }

    void vanish() {
        ASSERT_TRUE(service.command("vanish"));
        vanished = true;
    }

    // The liveness poll finds the link given up, as after a service that
    // never answered: the housekeeping tick on a thread of its own.
    void pollFindsTheLinkGone() {
        endTheTick();
        IPC_BreakServiceLink("the test gives the link up");
        tickEnded = false;
        tick = std::thread([this] {
            Zorv::Housekeeping::StartupWatch watch;
            Zorv::Housekeeping::Tick(watch);
            tickEnded = true;
        });
    }

    // The tick has ended, and with it the count of the reconnect thread it
    // may have started. Its publication of Disconnected may wait for a click
    // on the loop, so the loop and the clock go on until then.
    void endTheTick() {
        if (!tick.joinable())
            return;
        EXPECT_TRUE(driveUntil([this] { return tickEnded.load(); })) << "the housekeeping tick did not end";
        tick.join();
    }

    bool vanished = false;
    std::thread tick;
    std::atomic<bool> tickEnded{false};
};

// The roads to Disconnected, each bringing the client to the point where it
// publishes it.
class ConnectRoads : public ConnectRoadTest {
protected:
    enum class Outcome { AttemptStarted, ErrorShown };
    struct Road {
        const char* name;
        void (*run)(ConnectRoads&);
        Outcome outcome;
        Zorv::TrayIconId icon;  // at Disconnected
    };

    static void LastRetryUsedUp(ConnectRoads& t) {
        ASSERT_TRUE(t.service.command("connect_plan 2:16:1"));
        t.gui->setConnection(true, false);
    }
    static void ServiceLostWhileTheThreadRuns(ConnectRoads& t) {
        ASSERT_TRUE(t.service.command("connect_plan 2:16:10"));
        t.gui->setConnection(true, false);
        // The first attempt failed; the thread waits out its pause.
        ASSERT_TRUE(t.clock->awaitBlocked());
        t.vanish();
        t.pollFindsTheLinkGone();
    }
    static void DisconnectFinishing(ConnectRoads& t) {
        ASSERT_TRUE(t.service.command("connect_plan 0:0:10:7"));
        t.gui->setConnection(true, false);
        ASSERT_TRUE(t.runUntil([] { return !zorv_test::ThreadRunning(); }));
        t.loop->post([&t] { t.gui->setConnection(false, false); });
    }
    static void ServiceUnavailableAfterItsAttempts(ConnectRoads& t) {
        t.vanish();
        t.gui->setConnection(true, false);
    }
    static void ExpiredPushOpen(ConnectRoads& t) {
        Zorv::ServicePki::SetAttachedVerifierForTest([](char*, unsigned, char*, unsigned* outLen) {
            *outLen = 0;
            return 0;
        });
        ASSERT_TRUE(t.service.command("hold 3"));
        ASSERT_TRUE(t.service.command("during_connect 1 send_pki59 mode=attached p7hex=30800000 push=Approve"));
        ASSERT_TRUE(t.service.command("connect_plan 9:-9999:10"));
        t.gui->setConnection(true, false);
        ASSERT_TRUE(t.runUntil([&t] { return t.windowLogged("main.showPush(Approve, 60)"); }));
        ASSERT_TRUE(t.service.command("release 3"));
    }
};

}  // namespace

TEST_F(ConnectRoads, AConnectAtTheMomentDisconnectedIsPublishedStartsOrSaysWhy) {
    using Icon = Zorv::TrayIconId;
    const Road roads[] = {
        {"the attempt stops after its last retry", &LastRetryUsedUp, Outcome::AttemptStarted, Icon::Disconnected},
        {"the service is lost while the thread runs", &ServiceLostWhileTheThreadRuns, Outcome::ErrorShown,
         Icon::Error},
        {"a disconnect finishes", &DisconnectFinishing, Outcome::AttemptStarted, Icon::Disconnected},
        {"the service is unavailable for every attempt", &ServiceUnavailableAfterItsAttempts,
         Outcome::AttemptStarted, Icon::Error},
        {"an expired push is open", &ExpiredPushOpen, Outcome::AttemptStarted, Icon::Disconnected},
    };
    bool first = true;
    for (const Road& road : roads) {
        for (const bool fromTray : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (fromTray ? ", from the tray" : ", from the main window"));
            if (!first) {
                TearDown();
                SetUp();
            }
            first = false;
            // The service runs on from row to row: it counts connects afresh.
            ASSERT_TRUE(service.command("connect_reset"));
            ClickAtDisconnected click(gui, loop, fromTray);
            click.arm();
            ASSERT_NO_FATAL_FAILURE(road.run(*this));
            ASSERT_TRUE(driveUntil([&] { return click.clicked(); }));
            EXPECT_TRUE(click.agreed()) << "Disconnected was published while something still ran";
            EXPECT_TRUE(animatedWhileConnecting()) << "Connecting showed without the animation";
            EXPECT_TRUE(click.animationEnded()) << "the animation ran on past Disconnected";
            EXPECT_EQ(click.icon(), int(road.icon));
            const bool errorShown = windowLogged("main.showError(01-0129-0)");
            if (road.outcome == Outcome::AttemptStarted) {
                EXPECT_EQ(click.attemptsAfter(), click.attemptsBefore() + 1) << "no attempt started";
            } else {
                EXPECT_EQ(click.attemptsAfter(), click.attemptsBefore());
                EXPECT_TRUE(errorShown) << "the click neither connected nor said why";
            }
            // The service comes back for a reconnect still trying, and the
            // attempt the click started, if any, ends here.
            bringTheServiceBack();
            ASSERT_TRUE(driveUntil([] { return !zorv_test::ThreadRunning(); }));
            Disconnect("end of the road", true, Zorv::AttemptTicket::Any());
            EXPECT_TRUE(settle());
        }
    }
}

TEST_F(ConnectRoadTest, AfterTheLinkIsRegisteredAgainAnOpenPromptClosesWithTheReason) {
    ASSERT_TRUE(service.command("second_factor 3"));
    gui->setConnection(true, false);
    ASSERT_TRUE(runUntil([&] {
        return !journal->startingWith("main.showSecondFactor(").empty() && !zorv_test::ThreadRunning();
    }));
    ASSERT_TRUE(zorv_test::PromptPending());
    journal->clear();
    // The liveness poll finds the link given up and the reconnect thread
    // registers again, as the client does after a silent service.
    pollFindsTheLinkGone();
    endTheTick();
    ASSERT_TRUE(driveUntil([] { return Zorv::Housekeeping::ReconnectThreadsRunning() == 0 &&
                                       ConnectionSession::instance().linkRegistered(); }));
    ASSERT_TRUE(driveUntil([&] { return windowLogged("main.showError(01-0129-0)"); }));
    const int closed = journal->find("main.closeSecondFactor");
    ASSERT_GE(closed, 0);
    EXPECT_GT(journal->find("main.showError(01-0129-0)"), closed);
    EXPECT_FALSE(zorv_test::PromptPending());
    EXPECT_TRUE(ConnectionSession::instance().idle());
}

// The user's disconnect waits out its pause when a forced one comes (the
// reconnect after a lost link, or Exit): the forced one waits for it, and
// Disconnected goes out once both have ended. The Connect the user makes then
// stands, and is shown: no end of a disconnect writes over it.
TEST_F(ConnectRoadTest, OverlappingUserAndForcedDisconnectsThenAConnectThatStands) {
    ASSERT_TRUE(service.command("connect_plan 0:0:10:7 0:0:10:7"));
    gui->setConnection(true, false);
    ASSERT_TRUE(runUntil([] {
        return zorv_test::AttemptState() == ConnectionSession::Connected && !zorv_test::ThreadRunning();
    }));
    ClickAtDisconnected click(gui, loop, false);
    click.arm();
    gui->setConnection(false, false);
    // The user's disconnect has sent its request and waits out its pause.
    ASSERT_TRUE(clock->awaitBlocked());
    std::atomic<bool> forcedDone{false};
    std::thread forced([&] {
        Disconnect("GUI reconnected to service, forcing local disconnect state", true, Zorv::AttemptTicket::Any());
        forcedDone = true;
    });
    ASSERT_TRUE(waitUntil([] { return zorv_test::TheSession().disconnectWaiting(); }));
    ASSERT_TRUE(driveUntil([&] { return click.clicked() && forcedDone.load(); }));
    forced.join();
    EXPECT_TRUE(click.agreed()) << "Disconnected was published while something still ran";
    EXPECT_EQ(click.attemptsAfter(), click.attemptsBefore() + 1) << "the Connect did not start";
    ASSERT_TRUE(driveUntil([] {
        return !zorv_test::ThreadRunning() && ActiveDisconnectThreads() == 0 && !zorv_test::Disconnecting();
    }));
    EXPECT_EQ(disconnectRequests().size(), 2u);
    EXPECT_EQ(connectRequests().size(), 2u);
    // The service holds the connection, and so does the client.
    EXPECT_EQ(zorv_test::AttemptState(), ConnectionSession::Connected);
    EXPECT_NE(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_EQ(StoredStatus(), int32_t(ProfileStatus::Connected));
    EXPECT_TRUE(ConnectionSession::Agrees(ConnectionSession::instance().snapshot()));
}

TEST_F(ConnectRoadTest, AnAttemptStoppedFromOutsideEndsIdleAndDisconnected) {
    // The key agreement's signing failed while the attempt waits out its
    // pause: the thread stops, and nothing is left connecting behind it.
    ASSERT_TRUE(service.command("connect_plan 2:16:10 0:0:10:7"));
    gui->setConnection(true, false);
    ASSERT_TRUE(clock->awaitBlocked());
    ConnectionSession::instance().requestStop();
    ASSERT_TRUE(driveUntil([] { return !zorv_test::ThreadRunning(); }));
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(StoredStatus(), int32_t(ProfileStatus::Idle));
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);
    EXPECT_TRUE(ConnectionSession::instance().idle());
    // So the next Connect starts.
    const uint64_t before = ConnectionSession::instance().attempt();
    gui->setConnection(true, false);
    EXPECT_EQ(ConnectionSession::instance().attempt(), before + 1);
    ASSERT_TRUE(driveUntil([] { return !zorv_test::ThreadRunning(); }));
    Disconnect("end of the test", true, Zorv::AttemptTicket::Any());
    EXPECT_TRUE(settle());
}

// The service stops answering the liveness poll while the user's
// second-factor answer waits behind it for the socket. The poll's bound gives
// the link up and the poll comes back failed: the road of a lost service
// runs. Meanwhile a Connect says that the service is unavailable; once the
// link is registered again the prompt closes with that message. The answer
// never goes out.
TEST_F(ConnectRoadTest, AKeepAliveNeverAnsweredWithAnAnswerQueuedBehindItGivesTheLinkUpWithinItsBound) {
    windows->hostController = true;
    ASSERT_TRUE(service.command("second_factor 3"));
    gui->setConnection(true, false);
    ASSERT_TRUE(runUntil([&] {
        return !journal->startingWith("main.showSecondFactor(").empty() && !zorv_test::ThreadRunning();
    }));
    ASSERT_NE(windows->main, nullptr);
    zorv_test::windows::RecordingSecondFactorHost* prompt = windows->main->promptHost();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(prompt->view().shown);

    // The service goes silent to the poll and keeps the next registration
    // back. The bounds of the exchanges run on the test clock meanwhile.
    ASSERT_TRUE(service.command("no_answer 41"));
    ASSERT_TRUE(service.command("reg_hold"));
    struct BoundsOnTheTestClock {
        IPC_ExchangeWait previous = IPC_SetExchangeWait(&Zorv::Clock::WaitFor);
        ~BoundsOnTheTestClock() { IPC_SetExchangeWait(previous); }
    };
    auto bounds = std::make_unique<BoundsOnTheTestClock>();
    m_IPCLastPoll = 21;  // the poll is due at this tick
    tickEnded = false;
    tick = std::thread([this] {
        Zorv::Housekeeping::StartupWatch watch;
        Zorv::Housekeeping::Tick(watch);
        tickEnded = true;
    });
    ASSERT_TRUE(waitUntil([&] { return sent(41, "cl_srv").size() == 1; }));
    // The user answers: the answer waits for the socket behind the poll.
    prompt->submitAs("ivanov", "482913");
    EXPECT_TRUE(prompt->view().submitting);
    // The poll's watch and the answer's wait.
    ASSERT_TRUE(clock->awaitBlocked(2));
    EXPECT_EQ(clock->nextEndIn(), Zorv::Housekeeping::kKeepAliveBoundMs);
    clock->advance(Zorv::Housekeeping::kKeepAliveBoundMs - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(tickEnded.load()) << "the poll gave up before its bound";
    clock->advance(1);
    ASSERT_TRUE(runUntil([&] { return tickEnded.load(); })) << "the poll waits past its bound";
    tick.join();
    bounds.reset();
    EXPECT_EQ(logCount("Lost connection to service. Trying to reconnect"), 1);
    EXPECT_FALSE(ConnectionSession::instance().linkRegistered());
    ASSERT_TRUE(runUntil([&] { return !prompt->view().submitting; }));
    EXPECT_EQ(ConnectionSession::status(), GUIStatus::Disconnected);

    // The next Connect says why.
    journal->clear();
    const uint64_t before = ConnectionSession::instance().attempt();
    gui->setConnection(true, false);
    loop->drain();
    EXPECT_TRUE(windowLogged("main.showError(01-0129-0)"));
    EXPECT_EQ(ConnectionSession::instance().attempt(), before);

    // Registered again, the prompt closes with the message that the link
    // was lost.
    journal->clear();
    ASSERT_TRUE(service.command("reg_release"));
    ASSERT_TRUE(runUntil([&] { return windowLogged("main.showError(01-0129-0)"); }));
    const int closed = journal->find("main.closeSecondFactor");
    ASSERT_GE(closed, 0);
    EXPECT_GT(journal->find("main.showError(01-0129-0)"), closed);
    EXPECT_FALSE(prompt->view().shown);
    EXPECT_TRUE(runUntil([] { return ConnectionSession::instance().linkRegistered(); }));
    EXPECT_TRUE(sent(37, "cl_srv").empty()) << "the answer went out after the link was given up";
}
