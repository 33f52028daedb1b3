// Connect and Disconnect from two threads at once, and a tray frontend's
// requests from a thread of its own, on a gateway named without an address
// (so the tray's connects look the name up), while the fake service goes away
// and comes back and the liveness poll notices it, whose reconnect forces a
// disconnect on top of the users':
// at every step the status the windows are shown agrees with the session's
// state, and in the end the client comes to rest, idle.
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_controller.h"
#include "connect_fixture.h"
#include "gui_housekeeping.h"

using namespace zorv_test::connect;
using Zorv::ConnectionSession;

namespace {

constexpr int kClicksPerThread = 150;

std::string Describe(const ConnectionSession::Snapshot& s) {
    return "status " + std::to_string(int(s.status)) + ", state " + std::to_string(int(s.state)) +
           ", thread " + std::to_string(s.threadRunning) + ", stop " + std::to_string(s.stopRequested) +
           ", disconnect " + std::to_string(s.disconnecting) + ", look-up " + std::to_string(s.lookingUp) +
           ", link " + std::to_string(int(s.link));
}

}  // namespace

TEST_F(ConnectTest, ClicksFromTwoThreadsWhileTheServiceDropsKeepTheStatusTrue) {
    // Connects granted at once, failing with their last retry, and failing
    // with retries left, in turn.
    std::string plan = "connect_plan";
    for (int i = 0; i < 40; ++i)
        plan += " 0:0:10:7 2:16:1 2:16:10";
    ASSERT_TRUE(service.command(plan));
    Profile named = UsableProfile();
    named.qetaAddrs[0] = QETAAddress{2, 0, "localhost"};
    SetActiveProfile(named);
    std::atomic<int> disagreements{0};
    std::atomic<bool> stopping{false};
    std::string firstDisagreement;
    std::mutex firstMutex;
    auto check = [&] {
        const ConnectionSession::Snapshot now = ConnectionSession::instance().snapshot();
        if (ConnectionSession::Agrees(now))
            return;
        if (disagreements.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(firstMutex);
            firstDisagreement = Describe(now);
        }
    };
    Zorv::scoped_connection checker = Zorv::StatusUpdater::statusChanged.connect([&](Zorv::GUIStatus) { check(); });

    auto clicker = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < kClicksPerThread && !stopping; ++i) {
            switch (random() % 6) {
            case 0:
            case 1:
                Connect(false, Zorv::AttemptTicket::Fresh());
                break;
            case 2:
            case 3:
                Disconnect("stress", false, Zorv::AttemptTicket::Any());  // as the user's click
                break;
            case 4:
                // As the tray frontend does, from a thread of its own.
                Zorv::TrayController().requestConnection(random() % 2 == 0);
                break;
            default:
                // The stored address goes, as after an edit: the next Connect
                // from the tray looks the name up again.
                WithCurrentProfile([](Profile& p) { p.qetaAddrs[0].fa_ipaddr = 0; });
                break;
            }
            check();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
        }
    };
    // The service goes away and comes back; the poll finds the link gone
    // and the reconnect thread registers again once it is back.
    auto flapper = [&] {
        Zorv::Housekeeping::StartupWatch watch;
        for (int round = 0; round < 4 && !stopping; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!service.command("vanish"))
                return;
            IPC_BreakServiceLink("the stress test gives the link up");
            Zorv::Housekeeping::Tick(watch);
            check();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!service.command("return"))
                return;
            // The test's thread drains the loop: this one only waits.
            ASSERT_TRUE(waitUntil([] { return Zorv::Housekeeping::ReconnectThreadsRunning() == 0; }))
                << "the reconnect did not end once the service was back, round " << round;
            check();
        }
    };

    // The tray frontend's own thread asks for a connect whenever the client
    // rests, with the address gone, so each such connect looks the name up;
    // now and then it asks for a disconnect at once, during the look-up.
    // A request can find the service gone or a user's attempt under way, so
    // it goes on past its twenty until one look-up has started.
    auto trayFrontend = [&] {
        std::mt19937 random(3u);
        for (int i = 0; !stopping && i < 2000; ++i) {
            if (i >= 20 && logCount("Gateway look-up started") > 0)
                break;
            if (!waitUntil([] { return ConnectionSession::instance().idle(); }, 2000))
                continue;
            WithCurrentProfile([](Profile& p) { p.qetaAddrs[0].fa_ipaddr = 0; });
            Zorv::TrayController().requestConnection(true);
            if (random() % 2 == 0)
                Zorv::TrayController().requestConnection(false);
            check();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
    };

    std::thread a(clicker, 1u), b(clicker, 2u), c(flapper), d(trayFrontend);
    std::atomic<int> running{4};
    std::thread joiner([&] {
        a.join();
        b.join();
        c.join();
        d.join();
        running = 0;
    });
    // The event loop and the clock go on meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running.load() != 0 && std::chrono::steady_clock::now() < end) {
        loop->drain();
        if (clock->blocked() > 0) {
            const int64_t step = clock->nextEndIn();
            if (step >= 0)
                clock->advance(step);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stopping = true;
    while (running.load() != 0) {
        loop->drain();
        if (clock->blocked() > 0 && clock->nextEndIn() >= 0)
            clock->advance(clock->nextEndIn());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    joiner.join();
    EXPECT_EQ(disagreements.load(), 0) << "first: " << firstDisagreement;
    // The clicks went through look-ups and forced disconnects.
    EXPECT_GT(logCount("Gateway look-up started"), 0);
    EXPECT_GT(logCount("GUI Disconnect requested, wait: true"), 0);

    // It comes to rest: one forced disconnect leaves it idle and Disconnected.
    ASSERT_TRUE(runUntil([] { return Zorv::Housekeeping::ReconnectThreadsRunning() == 0; }));
    Disconnect("end of the stress", true, Zorv::AttemptTicket::Any());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(ConnectionSession::instance().idle());
    checker.disconnect();
}
