// Connect, Disconnect and the user's connect and disconnect from many threads
// at once, against the fake service: one connection thread at a time, and no
// flag left set when everything has come to rest.
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "connect_fixture.h"
#include "session_state.h"

using namespace zorv_test::connect;

TEST_F(ConnectTest, EightThreadsConnectAndDisconnectWithoutASecondThreadOrAStuckFlag) {
    ASSERT_TRUE(service.command("set connect_stage 2"));
    ASSERT_TRUE(service.command("set connect_error 16"));
    ASSERT_TRUE(service.command("set attempt_limit 3"));

    std::atomic<bool> moving{true};
    std::thread mover([&] {
        while (moving) {
            if (clock->blocked() > 0) {
                const int64_t step = clock->nextEndIn();
                if (step >= 0)
                    clock->advance(step);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    std::vector<std::thread> workers;
    for (int t = 0; t < 7; ++t) {
        workers.emplace_back([t] {
            std::mt19937 random(1000u + unsigned(t));
            for (int i = 0; i < 25; ++i) {
                switch (random() % 4) {
                case 0:
                    Connect(false, Zorv::AttemptTicket::Fresh());
                    break;
                case 1:
                    Connect(true, Zorv::AttemptTicket::Fresh());
                    break;
                case 2:
                    Disconnect("race", false, Zorv::AttemptTicket::Any());
                    break;
                default:
                    Disconnect("race", true, Zorv::AttemptTicket::Any());
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            }
        });
    }
    // This thread is the event-loop thread: the user clicks connect and
    // disconnect, and the posted window work runs.
    std::mt19937 random(7u);
    for (int i = 0; i < 25; ++i) {
        gui->setConnection(random() % 2 == 0, false);
        loop->drain();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
    for (std::thread& worker : workers)
        worker.join();
    moving = false;
    mover.join();
    ASSERT_TRUE(settle(30000));
    Disconnect("", true, Zorv::AttemptTicket::Any());
    ASSERT_TRUE(settle());

    EXPECT_FALSE(zorv_test::ThreadRunning());
    EXPECT_FALSE(zorv_test::StopFlag());
    EXPECT_FALSE(zorv_test::Disconnecting());
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_FALSE(Zorv::TrayIconPresenter::AnimationRunning());

    // Every thread start is followed by its end before the next start.
    const std::string log = logText();
    int running = 0;
    int started = 0;
    size_t at = 0;
    for (;;) {
        const size_t start = log.find("Run connection thread...", at);
        const size_t end = log.find("Connection thread closed", at);
        if (start == std::string::npos && end == std::string::npos)
            break;
        if (start < end) {
            ++running;
            ++started;
            at = start + 1;
        } else {
            --running;
            at = end + 1;
        }
        ASSERT_GE(running, 0);
        ASSERT_LE(running, 1);
    }
    EXPECT_EQ(running, 0);
    EXPECT_GT(started, 0);
}
