// The real pauses and timed waits of the core's clock: a signal does not cut
// a pause short, a timed wait ends on its condition or at its bound, a
// boot-time clock that refuses leaves the pauses on the monotonic clock; the
// wall clock is replaced and put back.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/zorv_log.h"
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

namespace {

// A clock stand-in that refuses to pause on the boot-time clock, as some
// sandboxes do, and pauses on the monotonic clock at once, noting how long
// each pause was asked to last.
struct NanoSleepCall {
    clockid_t clock;
    int64_t lengthMs;
};
std::mutex nanoSleepMutex;
std::vector<NanoSleepCall> nanoSleeps;

int RefusingBootTime(clockid_t clock, int flags, const timespec* until, timespec*) {
    timespec now{};
    ::clock_gettime(clock, &now);
    const int64_t lengthMs =
        (int64_t(until->tv_sec) - now.tv_sec) * 1000 + (int64_t(until->tv_nsec) - now.tv_nsec) / 1000000;
    {
        std::lock_guard<std::mutex> lock(nanoSleepMutex);
        nanoSleeps.push_back({clock, lengthMs});
    }
    EXPECT_EQ(flags, TIMER_ABSTIME);
    return clock == CLOCK_BOOTTIME ? EPERM : 0;
}

}  // namespace

// A boot-time clock that refuses: the pause goes on the monotonic clock for
// its whole length, instead of ending at once and letting a loop spin, and
// the refusal is logged once, however many pauses follow.
TEST(CoreClock, ABootTimePauseThatIsRefusedGoesOnTheMonotonicClock) {
    zorv_test::TempDir logDir;
    ASSERT_GE(GetLog()->CreateLogFileInDir(logDir.path().c_str(), "ClientLog.csv"), 0);
    nanoSleeps.clear();
    const Zorv::Clock::NanoSleep previous = Zorv::Clock::SetNanoSleep(&RefusingBootTime);
    for (int i = 0; i < 3; ++i)
        Zorv::Clock::SleepBootMs(1000);
    Zorv::Clock::SetNanoSleep(previous);

    ASSERT_EQ(nanoSleeps.size(), 4u);
    EXPECT_EQ(nanoSleeps[0].clock, CLOCK_BOOTTIME);
    for (size_t i = 1; i < nanoSleeps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nanoSleeps[i].clock, CLOCK_MONOTONIC);
        EXPECT_GE(nanoSleeps[i].lengthMs, 990);
        EXPECT_LE(nanoSleeps[i].lengthMs, 1000);
    }
    const std::string log = zorv_test::read_file(logDir.file("ClientLog.csv"));
    const std::string line = "The boot-time clock refuses to pause (1): pauses go on the monotonic clock";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

namespace {

int64_t AtTheEpochPlusOneDay() { return 86400; }

}  // namespace

// The wall clock reads whole seconds since the epoch; a replacement reads in
// its place until nullptr puts the real clock back.
TEST(CoreClock, TheWallClockIsReplacedAndRestored) {
    const auto secondsNow = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    int64_t before = secondsNow();
    int64_t read = Zorv::Clock::WallSeconds();
    EXPECT_GE(read, before);
    EXPECT_LE(read, secondsNow());

    const Zorv::Clock::WallSecondsSource previous = Zorv::Clock::SetWallSeconds(&AtTheEpochPlusOneDay);
    EXPECT_EQ(Zorv::Clock::WallSeconds(), 86400);
    EXPECT_EQ(Zorv::Clock::SetWallSeconds(nullptr), &AtTheEpochPlusOneDay);

    before = secondsNow();
    read = Zorv::Clock::WallSeconds();
    EXPECT_GE(read, before);
    EXPECT_LE(read, secondsNow());
    Zorv::Clock::SetWallSeconds(previous);
}
