// Disconnect against the fake service, and connects whose service goes away:
// the one-second floor of the asynchronous disconnect, the interrupt before
// the disconnect request, the reason's limits, a Connect offered only once a
// disconnect has ended, and the ends after a vanish.
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "session_state.h"

using namespace zorv_test::connect;
using Zorv::GUIStatus;

namespace {

// These tests drive connects and disconnects against a fake service on a clock that the test moves
// by hand, and they read the outcome from three traces: the statuses published, the records that
// reached the service and the pauses taken on the clock. Because the work runs on other threads, a
// test first waits for a thread to block on the clock or for a condition to hold, and only then
// moves time on. The helper here drops the times from a status history, so that the order of
// statuses can be compared as a whole; tests that care about timing read the history itself.
std::vector<GUIStatus> Statuses(const std::vector<StatusAt>& history) {
    std::vector<GUIStatus> out;
    for (const StatusAt& s : history)
        out.push_back(s.status);
    return out;
}

}  // namespace

TEST_F(ConnectTest, AnAsyncDisconnectEndsNoEarlierThanOneSecondAfterTheCall) {
    const int64_t calledAt = clock->now();
    Disconnect("GUI requested disconnect", false, Zorv::AttemptTicket::Any());
    EXPECT_EQ(Statuses(statusHistory()), std::vector<GUIStatus>{GUIStatus::Disconnecting});
    ASSERT_TRUE(service.waitForRecords("in", "connection", 1));
    EXPECT_EQ(disconnectRequests().at(0)["reason"], "GUI requested disconnect");
    // The clock may move only once the disconnect's thread has blocked on it, so that the 999 ms
    // below count against a pause that has begun.
    ASSERT_TRUE(clock->awaitBlocked());
    clock->advance(999);
    // This is real time, which leaves the test clock at 999 ms. It gives a thread that woke too
    // early the chance to drop the flag or publish its status, which the next two checks would
    // then catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(zorv_test::Disconnecting());
    EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), GUIStatus::Disconnecting);
    clock->advance(1);
    // The flag drops on the disconnect's thread just before it publishes the status: wait for both.
    ASSERT_TRUE(runUntil([this] { return !zorv_test::Disconnecting() && statusHistory().size() >= 2; }));
    const std::vector<StatusAt> history = statusHistory();
    ASSERT_EQ(Statuses(history), (std::vector<GUIStatus>{GUIStatus::Disconnecting, GUIStatus::Disconnected}));
    // The two advances, 999 and 1, add up to exactly 1000, so the status may come neither early
    // nor late.
    EXPECT_EQ(history[1].atMs - calledAt, 1000);
    EXPECT_TRUE(sent(30, "cl_srv").empty());  // nothing was connecting
    const std::vector<zorv_test::tray::Call> notes = zorv_test::tray::Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, LNGS(40));
    EXPECT_EQ(notes[0].type, 3);
}

TEST_F(ConnectTest, ADisconnectThatWaitsWhileIdleSendsTheRequestWithoutStatusOne) {
    Disconnect("GUI reconnected to service, forcing local disconnect state", true, Zorv::AttemptTicket::Any());
    EXPECT_EQ(Statuses(statusHistory()), std::vector<GUIStatus>{GUIStatus::Disconnected});
    EXPECT_EQ(disconnectRequests().size(), 1u);
    // The one-second floor belongs to the asynchronous form: a disconnect that waits takes no
    // pause on the clock and has finished when the call returns, so nothing has to be driven here.
    EXPECT_EQ(clock->pauses().size(), 0u);
    EXPECT_FALSE(zorv_test::Disconnecting());
    EXPECT_GT(logCount("GUI Disconnect requested, wait: true, state: 0, reason: GUI reconnected to service, "
                       "forcing local disconnect state"),
              0);
}

TEST_F(ConnectTest, WhileConnectingTheInterruptPrecedesTheDisconnect) {
    // Both passes share one fixture, so the service's records of the first pass are still there in
    // the second.
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait);
        statusHistory();
        ASSERT_TRUE(service.command("delay 3 150"));
        ASSERT_TRUE(service.command("connect_plan 2:16:10"));
        ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
        {
            // This drops what the connect has published so far, so that the first status checked
            // below comes from the disconnect. The lock is needed because other threads may be
            // publishing meanwhile.
            std::lock_guard<std::mutex> lock(statusMutex);
            statuses.clear();
        }
        Disconnect("", wait, Zorv::AttemptTicket::Any());
        ASSERT_TRUE(settle());
        std::vector<std::string> order;
        for (const std::string& step : wire())
            if (step == "in 30" || step == "in 6")
                order.push_back(step);
        // The check below steps back two places from the end, which is only valid when at least
        // two steps were kept.
        ASSERT_GE(order.size(), 2u);
        // Only the last two steps count, because in the second pass the list still begins with
        // those of the first.
        EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
                  (std::vector<std::string>{"in 30", "in 6"}));
        EXPECT_EQ(Statuses(statusHistory()).front(), GUIStatus::Disconnecting);
        EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), GUIStatus::Disconnected);
        EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
        EXPECT_EQ(StoredStatus(), 0);
        // Either no request or one is accepted, depending on how far the attempt got before the
        // interrupt. A second one would mean that the connect went on retrying after it.
        EXPECT_LE(AttemptRecord().requests(), 1u);
        ASSERT_TRUE(service.command("delay 3 0"));
    }
}

TEST_F(ConnectTest, ASecondAsyncDisconnectDoesNothingButOneThatWaitsRunsAfterTheFirst) {
    Disconnect("first", false, Zorv::AttemptTicket::Any());
    // A blocked thread shows that the first disconnect is still under way when the second call
    // arrives.
    ASSERT_TRUE(clock->awaitBlocked());
    Disconnect("second", false, Zorv::AttemptTicket::Any());
    // A disconnect that is carried out logs its reason, so a count of zero shows that the second
    // call was dropped before that point.
    EXPECT_EQ(logCount("reason: second"), 0);
    std::atomic<bool> forcedDone{false};
    // This call blocks until the first disconnect has ended, and that one is paused on the test
    // clock. Made on the test's own thread, it would hold up the very thread that has to move the
    // clock.
    std::thread forced([&] {
        Disconnect("forced", true, Zorv::AttemptTicket::Any());
        forcedDone = true;
    });
    // The forced one waits for the first to end, and a Connect meanwhile is
    // refused.
    ASSERT_TRUE(waitUntil([] { return zorv_test::TheSession().disconnectWaiting(); }));
    EXPECT_EQ(logCount("reason: forced"), 0);
    EXPECT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), -1);
    ASSERT_TRUE(driveUntil([&] { return forcedDone.load(); }));
    forced.join();
    ASSERT_TRUE(settle());
    std::vector<std::string> reasons;
    for (const nlohmann::json& request : disconnectRequests())
        reasons.push_back(request["reason"]);
    // "second" must be missing here: the dropped call sent no request, while "forced" went out
    // after "first".
    EXPECT_EQ(reasons, (std::vector<std::string>{"first", "forced"}));
    // Disconnected went out once, when both had ended.
    std::vector<Zorv::GUIStatus> seen;
    for (const StatusAt& s : statusHistory())
        seen.push_back(s.status);
    EXPECT_EQ(seen, (std::vector<Zorv::GUIStatus>{Zorv::GUIStatus::Disconnecting, Zorv::GUIStatus::Disconnected}));
    EXPECT_TRUE(zorv_test::TheSession().idle());
}

TEST_F(ConnectTest, TheReasonIsCutToTheRecordOrLeftOut) {
    struct Row {
        const char* name;
        std::string reason;
        bool null;
        size_t sentLength;
        const char* logged;
    };
    // The long reason keeps its first 18411 bytes of 20000. An empty reason and a null one give
    // the same result, a length of 0 and the same log line.
    const std::vector<Row> rows = {
        {"20000 bytes", std::string(20000, 'r'), false, 18411, nullptr},
        {"empty", "", false, 0, "disconnect reason: <empty>"},
        {"null", "", true, 0, "disconnect reason: <empty>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The empty and the null row log the same line, so the count is taken before each call:
        // the empty row moves it from 0 to 1, the null row from 1 to 2.
        const int logged = row.logged != nullptr ? logCount(row.logged) : 0;
        Disconnect(row.null ? nullptr : row.reason.c_str(), true, Zorv::AttemptTicket::Any());
        // With wait set, the request is on record once the call returns, so the last one belongs
        // to this row.
        const nlohmann::json request = disconnectRequests().back();
        EXPECT_EQ(request["reasonLength"], row.sentLength);
        EXPECT_TRUE(request["zeroAfterReason"].get<bool>());
        EXPECT_EQ(request["reason"].get<std::string>(), row.reason.substr(0, row.sentLength));
        if (row.logged != nullptr) {
            EXPECT_EQ(logCount(row.logged), logged + 1);
        }
    }
}

// The user abandons a connect, and the connect ends after the disconnect has
// begun: the held connect answers that the push expired, or the connection
// thread wakes from its pause between two attempts. The tray menu offers
// Connect again only once both have ended, and the Connect picked as soon as
// it is offered reaches the service.
TEST_F(ConnectTest, AConnectPickedOnceOfferedAfterAnAbandonedConnectReachesTheService) {
    // The last field is the time from the abandon to Disconnected. It is set by whichever ends
    // later: the disconnect's floor of 1000 ms or, in the second row, the connection thread's
    // pause of 2000 ms.
    struct Row {
        const char* name;
        const char* plan;
        bool push;
        int64_t disconnectedAfterMs;
    };
    const Row rows[] = {
        {"the main window's push prompt closed, then the push expired", "9:-9999:10", true, 1000},
        {"Disconnect picked in the tray menu while the thread pauses", "2:16:10", false, 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row uses the fixture that the test framework has already set up; each later
        // row builds a new one.
        if (&row != rows) {
            TearDown();
            SetUp();
        }
        const size_t connects = connectRequests().size();
        if (row.push) {
            ASSERT_TRUE(service.command("hold 3"));
        }
        ASSERT_TRUE(service.command(std::string("connect_plan ") + row.plan));
        gui->setConnection(true, false);
        ASSERT_TRUE(runUntil([&] { return connectRequests().size() == connects + 1; }));
        const int64_t abandonedAt = clock->now();
        size_t before = 0;
        if (row.push) {
            gui->showPush("Подтвердите вход", 60);
            loop->drain();
            ASSERT_TRUE(windows->main->pushPrompt().open);
            // This marks where the history stands before the user abandons the connect, so that
            // only later statuses are compared at the end.
            before = statusHistory().size();
            windows->main->userRejectPush();
            // The held connect is released only after the interrupt has gone out. Released
            // earlier, it could end before the disconnect had begun, which is not the case under
            // test.
            ASSERT_TRUE(runUntil([this] { return !sent(30, "cl_srv").empty(); }));
            ASSERT_TRUE(service.command("release 3"));
            ASSERT_TRUE(runUntil([] { return !zorv_test::ThreadRunning(); }));
            gui->showTrayMenu(70, 80);
            loop->drain();
        } else {
            ASSERT_TRUE(clock->awaitBlocked());
            gui->showTrayMenu(70, 80);
            loop->drain();
            ASSERT_EQ(windows->menu->shownStatus(), int(GUIStatus::Connecting));
            before = statusHistory().size();
            // While the menu shows Connecting, this pick abandons the connect; the same call
            // further down, with Disconnected shown, starts a new one.
            windows->menu->userPickConnect();
        }
        ASSERT_NE(windows->menu, nullptr);

        // The user picks Connect as soon as the menu shows it. Until then the
        // clock moves to the next end of a pause, each time once every thread
        // of the connect and the disconnect pauses again or has ended.
        const auto resting = [this] {
            // Each live thread must account for one blocked pause. With one disconnect thread and
            // the connection thread both pausing, 1 + 1 equals 2 and the clock may move; a thread
            // still running makes the sides differ.
            return size_t(ActiveDisconnectThreads()) + (zorv_test::ThreadRunning() ? 1u : 0u) == clock->blocked();
        };
        // The bound is in real time, since the test clock stands still when a thread hangs. After
        // ten seconds the loop gives up and the assertion behind it reports the failure.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            loop->drain();
            if (windows->menu->shownStatus() == int(GUIStatus::Disconnected) || std::chrono::steady_clock::now() > end)
                break;
            // With no threads left, the comparison in resting() holds as 0 == 0, so the first
            // condition is needed to keep the clock from being moved when there is no pause to
            // end.
            if (clock->blocked() > 0 && resting())
                clock->advance(clock->nextEndIn());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(windows->menu->shownStatus(), int(GUIStatus::Disconnected));
        // The history is copied before the new Connect is picked, so that its statuses stay out of
        // the comparison.
        const std::vector<StatusAt> shown = statusHistory();
        windows->menu->userPickConnect();
        EXPECT_TRUE(runUntil([&] { return connectRequests().size() == connects + 2; }))
            << "the Connect picked never reached the service";

        const std::vector<StatusAt> since(shown.begin() + long(before), shown.end());
        ASSERT_EQ(Statuses(since), (std::vector<GUIStatus>{GUIStatus::Disconnecting, GUIStatus::Disconnected}));
        EXPECT_EQ(since[1].atMs - abandonedAt, row.disconnectedAfterMs);
    }
}

// --- the service goes away ----------------------------------------------------------------

TEST_F(ConnectTest, AServiceThatVanishesMidRequestEndsTheConnectOnceAttemptsAreUsedUp) {
    ASSERT_TRUE(service.command("during_connect 1 vanish"));
    ASSERT_EQ(Connect(false, Zorv::AttemptTicket::Fresh()), 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(AttemptRecord().requests(), 10u);
    // Ten requests have nine pauses between them and none after the last, 18 seconds in all.
    EXPECT_EQ(clock->pauses(), std::vector<int64_t>(9, 2000));
    EXPECT_EQ(AttemptRecord().lastErrorId(), "01-0129-0");
    EXPECT_TRUE(windowLogged("main.showError(01-0129-0)"));
    EXPECT_GT(logCount("Connect: service unavailable, attempts exhausted"), 0);
    EXPECT_EQ(iconAtRest(), 4);
    EXPECT_TRUE(animatedWhileConnecting());
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), GUIStatus::Disconnected);
}

TEST_F(ConnectTest, AfterTheServiceStoppedTheFirstFailureTwelveSecondsLaterEndsTheConnect) {
    const int64_t stoppedAt = clock->now();
    ASSERT_TRUE(service.command("send 45"));
    ASSERT_TRUE(runUntil([] { return g_GuiContext.serviceStoppedAtMs != 0; }));
    EXPECT_EQ(g_GuiContext.serviceStoppedAtMs, stoppedAt);
    ASSERT_TRUE(settle());  // the disconnect that 45 asked for
    EXPECT_EQ(disconnectRequests().back()["reason"], "Service stopped notification received");
    ASSERT_TRUE(service.command("vanish"));
    // The disconnect has already used up some of the clock's time. This adds the rest, so that the
    // first attempt starts exactly 2000 ms after the stop; had 1000 ms passed, it would add 1000.
    clock->advance(2000 - (clock->now() - stoppedAt));

    // Attempts 2, 4, 6, 8 and 10 s after the stop are retried; the one at 12 s ends it.
    ASSERT_EQ(Connect(true, Zorv::AttemptTicket::Fresh()), 0);
    for (int pause = 1; pause <= 5; ++pause) {
        SCOPED_TRACE(pause);
        ASSERT_EQ(clock->advanceToNextEnd(), 2000);
    }
    ASSERT_TRUE(runUntil([] { return !zorv_test::ThreadRunning(); }));
    // One request at the start and one after each of the five pauses make six, fewer than the ten
    // of a connect that uses up its attempts, so it was the stop that ended this one.
    EXPECT_EQ(AttemptRecord().requests(), 6u);
    EXPECT_EQ(clock->now() - stoppedAt, 12000);
    EXPECT_GT(logCount("Connect: service stopped and not back, connection attempt stopped"), 0);
    EXPECT_TRUE(windowLogged("main.showError(01-0129-0)"));
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    // The connecting animation ends on the Disconnected the attempt's end
    // publishes, with the error icon.
    ASSERT_TRUE(settle());
    EXPECT_EQ(iconAtRest(), 4);
    EXPECT_TRUE(animatedWhileConnecting());
}
