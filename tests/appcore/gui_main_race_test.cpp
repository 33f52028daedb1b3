// The application controller under threads: gates, posts and the tray-menu
// mirror from many threads at once while the event-loop thread runs the
// closures. The sanitizer tree also runs this program under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <random>
#include <thread>
#include <vector>

#include "gui_main_fixture.h"
#include "session_state.h"

using namespace zorv_test::appcore;
using Type = Zorv::AuthSecondFactorController::Type;
using Zorv::AttemptTicket;
using zorv_test::TheSession;

TEST_F(GuiMainTest, OfARacingAnswerAndCloseOfOnePromptOneIsGranted) {
    int connects = 0, disconnects = 0;
    for (int round = 0; round < 300; ++round) {
        ResetClientContext();
        // The prompt of `prompt` is pending; its answer and its close race.
        const AttemptTicket prompt = TheSession().beginConnect(false, TheSession().freshTicket()).ticket;
        ASSERT_FALSE(prompt.fresh());
        zorv_test::SetThreadRunning(false);
        ASSERT_TRUE(gui->showSecondFactor(Type::OTP, prompt));
        std::atomic<bool> granted{false};
        std::atomic<bool> closed{false};
        std::barrier start(2);
        std::thread answer([&] {
            start.arrive_and_wait();
            granted = bool(TheSession().beginConnect(false, prompt));
        });
        std::thread close([&] {
            start.arrive_and_wait();
            closed = bool(GatedDisconnect(*gui, prompt, false));
        });
        answer.join();
        close.join();
        EXPECT_NE(granted.load(), closed.load()) << "round " << round;
        connects += granted;
        disconnects += closed;
        loop->dropAll();
    }
    EXPECT_EQ(connects + disconnects, 300);
}

TEST_F(GuiMainTest, AConnectRacingADisconnectIsRefusedOrToldToStop) {
    for (int round = 0; round < 300; ++round) {
        ResetClientContext();
        const AttemptTicket fresh = TheSession().freshTicket();
        std::atomic<bool> granted{false};
        std::atomic<bool> disconnected{false};
        std::barrier start(2);
        std::thread connect([&] {
            start.arrive_and_wait();
            granted = bool(TheSession().beginConnect(false, fresh));
        });
        std::thread disconnect([&] {
            start.arrive_and_wait();
            disconnected = bool(GatedDisconnect(*gui, AttemptTicket::Any(), false));
        });
        connect.join();
        disconnect.join();
        ASSERT_TRUE(disconnected.load());
        if (granted) {
            EXPECT_TRUE(zorv_test::StopFlag()) << "round " << round;
        }
        loop->dropAll();
    }
}

TEST_F(GuiMainTest, EightThreadsDriveGatesPostsAndTheMenuMirror) {
    GatedConnect& connect = useGatedConnect();
    (void)connect;
    std::thread eventLoop([this] { loop->run(); });
    std::atomic<bool> stop{false};
    std::atomic<int> menuSeenOpen{0};  // the readers' work, not checked
    std::vector<std::thread> threads;
    // Two threads through the gates, as connection and disconnect threads.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng{unsigned(t)};
            while (!stop) {
                const AttemptTicket granted =
                    TheSession().beginConnect(rng() % 2 != 0, TheSession().freshTicket()).ticket;
                if (!granted.fresh()) {
                    gui->showSecondFactor(Type::OTP, granted);
                    const unsigned long id = gui->beginPushAttempt();
                    gui->showPush("push", 30);
                    if (rng() % 2 != 0)
                        gui->expirePushAttempt();
                    zorv_test::SetThreadRunning(false);
                    gui->finishPushAttempt(id);
                } else {
                    if (GatedDisconnect(*gui, AttemptTicket::Any(), rng() % 4 == 0)) {
                        zorv_test::SetStopFlag(false);
                        zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
                        zorv_test::SetDisconnecting(false);
                    }
                }
            }
        });
    }
    // Two threads asking for windows, as the receive and housekeeping threads.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            int n = 0;
            while (!stop) {
                gui->showTrayMenu(t, n);
                gui->showErrorAuto("01-0064-0");
                gui->noteWake();
                gui->showMainWindowAuto();
                gui->clearWakeQuiet();
                if (++n % 16 == 0)
                    std::this_thread::yield();
            }
        });
    }
    // One thread as the user on the event-loop thread.
    threads.emplace_back([&] {
        int n = 0;
        while (!stop) {
            const bool connect = ++n % 3 != 0;
            loop->post([this, connect, n] {
                gui->setConnection(connect, n % 2 == 0);
                if (n % 5 == 0)
                    gui->retryPush();
            });
            std::this_thread::yield();
        }
    });
    // Two threads reading the tray menu's state, as the dispatcher does.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!stop)
                menuSeenOpen += gui->isOpenTrayMenu() ? 1 : 0;
        });
    }
    // One thread checking prompts, as a prompt controller's answer would.
    threads.emplace_back([&] {
        while (!stop) {
            gui->secondFactorAttemptCurrent(TheSession().currentTicket());
        }
    });
    ASSERT_EQ(threads.size(), 8u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // At rest: the popups closed and the menu opened on the event-loop
    // thread, another thread sees it open; after the shutdown, closed.
    std::atomic<bool> settled{false};
    loop->post([this, &settled] {
        gui->setConnection(false, false);
        gui->showTrayMenu(9, 9);
        loop->post([&settled] { settled = true; });
    });
    while (!settled)
        std::this_thread::yield();
    bool seenOpen = false;
    std::thread([&] { seenOpen = gui->isOpenTrayMenu(); }).join();
    EXPECT_TRUE(seenOpen);
    loop->post([this] {
        gui->shutdown();
        loop->quit();
    });
    eventLoop.join();
    EXPECT_FALSE(gui->isOpenTrayMenu());
}
