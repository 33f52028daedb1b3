// The settings window's signal slots under load: status and profile signals from eight threads
// while the UI thread runs the queue. Also built under ThreadSanitizer.
#include <atomic>
#include <thread>

#include "common/profileUpdater.h"
#include "settings_window_fixture.h"

namespace zorv_test {
namespace {

using Zorv::GUIStatus;
using Zorv::StatusUpdater;
using Zorv::detail::ProfileUpdater;

TEST_F(SettingsWindowTest, SlotsFromEightThreadsFollowTheLastStatus) {
    store({Spec(0, "Иванов Иван")}, 0);
    make();
    for (GUIStatus last : {GUIStatus::Connected, GUIStatus::Disconnected}) {
        std::atomic<int> running{8};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([t, &running] {
                for (int i = 0; i < 100; ++i) {
                    if ((i + t) % 3 == 0)
                        ProfileUpdater::profileChanged(0);
                    else
                        StatusUpdater::updateStatus((i + t) % 2 ? GUIStatus::Connecting : GUIStatus::Disconnected);
                }
                --running;
            });
        }
        while (running.load() > 0)
            loop->drain();
        for (std::thread& thread : threads)
            thread.join();
        std::thread([last] { StatusUpdater::updateStatus(last); }).join();
        loop->drain();
        EXPECT_EQ(view->connection_active_, last != GUIStatus::Disconnected);
        EXPECT_EQ(view->profiles_, std::vector<std::string>{"Иванов Иван"});
    }
}

TEST_F(SettingsWindowTest, DisconnectFromAnotherThreadClosesTheNotice) {
    StatusUpdater::updateStatus(GUIStatus::Connected);
    make().open();
    ASSERT_TRUE(view->box().open);
    std::thread([] { StatusUpdater::updateStatus(GUIStatus::Disconnected); }).join();
    loop->drain();
    EXPECT_FALSE(view->box().open);
    EXPECT_FALSE(view->connection_active_);
}

TEST_F(SettingsWindowTest, SignalsAfterTheControllerIsGoneDoNothing) {
    make();
    std::thread([] { StatusUpdater::updateStatus(GUIStatus::Connected); }).join();
    controller.reset();
    std::thread([] {
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
        ProfileUpdater::profileChanged(0);
    }).join();
    view->journal().clear();
    loop->drain();
    EXPECT_TRUE(view->journal().entries().empty());
}

}  // namespace
}  // namespace zorv_test
