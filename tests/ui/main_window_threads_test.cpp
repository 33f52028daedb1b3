// The main window controller's status and profile slots called from four threads while the
// controller is destroyed on the UI thread: nothing crashes, and no closure posted before or after
// the destruction changes the view. Built once more with AddressSanitizer and UBSan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/profileUpdater.h"
#include "main_window_controller_support.h"
#include "statusUpdater.h"

using namespace main_window_controller_test;

namespace {

using ControllerThreads = MainWindowControllerTest;

// Four threads, two emitting the status and two the profile announcement, `rounds` times each.
std::vector<std::thread> Emitters(int rounds, std::atomic<long>& emitted) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, rounds, &emitted] {
            for (int i = 0; i < rounds; ++i) {
                if (t % 2 == 0)
                    Zorv::StatusUpdater::statusChanged(Zorv::GUIStatus::Connected);
                else
                    Zorv::detail::ProfileUpdater::profileChanged(0);
                ++emitted;
            }
        });
    }
    return threads;
}

void JoinAll(std::vector<std::thread>& threads) {
    for (std::thread& thread : threads)
        thread.join();
}

TEST_F(ControllerThreads, SlotsFromFourThreadsWhileTheControllerIsDestroyed) {
    for (const bool keepView : {true, false}) {
        SCOPED_TRACE(keepView ? "view kept by another holder" : "view released with the controller");
        if (!controller) {
            controller = std::make_unique<Zorv::UI::WindowMain>(gui.get());
            view = controller->layout();
        }
        SetStore({Listed(0, "дом"), Listed(1, "office")}, 0);

        // While the controller lives, the posted closures reach the view.
        std::atomic<long> emitted{0};
        std::vector<std::thread> threads = Emitters(200, emitted);
        JoinAll(threads);
        drain();
        EXPECT_EQ(view->get_status(), 4);
        EXPECT_EQ(view->get_profiles(), (QStringList{"дом", "office"}));

        // Destroyed midway: closures already queued, some run before, and slots still running.
        emitted = 0;
        threads = Emitters(3000, emitted);
        while (emitted.load() < 1000)
            std::this_thread::yield();
        for (int i = 0; i < 50; ++i)
            loop->runNext();
        std::weak_ptr<Zorv::UI::WndMainLayout> weakView = view;
        std::shared_ptr<Zorv::UI::WndMainLayout> kept = keepView ? view : nullptr;
        view.reset();
        controller.reset();
        EXPECT_EQ(weakView.expired(), !keepView);
        if (kept) {
            kept->set_status(Zorv::UI::ConnectionStatus::Disconnected);
            kept->set_profiles({"sentinel"});
        }
        while (emitted.load() < 12000)
            loop->runNext();
        JoinAll(threads);
        drain();
        if (kept) {
            EXPECT_EQ(kept->get_status(), 0);
            EXPECT_EQ(kept->get_profiles(), QStringList{"sentinel"});
        }
    }
}

}  // namespace
