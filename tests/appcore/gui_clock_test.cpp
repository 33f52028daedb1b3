// The real pauses and timed waits of the core's clock: a signal does not cut
// a pause short, a timed wait ends on its condition or at its bound.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui_clock.h"
#include "test_support.h"

namespace {

std::atomic<int> signalsSeen{0};
void CountSignal(int) {
    signalsSeen.fetch_add(1);
}

int64_t RealMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TEST(CoreClock, APauseGoesOnAfterASignal) {
    zorv_test::ScopedSignal handler(SIGUSR1, &CountSignal);
    signalsSeen = 0;
    std::atomic<int64_t> slept{0};
    std::atomic<bool> started{false};
    std::thread sleeper([&] {
        started = true;
        const int64_t begin = RealMs();
        Zorv::Clock::SleepMs(300);
        slept = RealMs() - begin;
    });
    while (!started)
        std::this_thread::yield();
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ::pthread_kill(sleeper.native_handle(), SIGUSR1);
    }
    sleeper.join();
    EXPECT_GT(signalsSeen.load(), 0);
    EXPECT_GE(slept.load(), 300);
}

TEST(CoreClock, ATimedWaitEndsOnItsConditionOrAtItsBound) {
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    std::thread notifier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            std::lock_guard<std::mutex> lock(mutex);
            ready = true;
        }
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(Zorv::Clock::WaitFor(cv, lock, 60000, [&] { return ready; }));
    }
    notifier.join();

    std::unique_lock<std::mutex> lock(mutex);
    const int64_t begin = RealMs();
    EXPECT_FALSE(Zorv::Clock::WaitFor(cv, lock, 50, [] { return false; }));
    EXPECT_GE(RealMs() - begin, 50);
}
