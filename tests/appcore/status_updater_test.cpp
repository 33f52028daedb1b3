// Status publication: every update announced once, in queue order, by one
// thread at a time, never under the updater's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gui_clock.h"
#include "statusUpdater.h"

using Zorv::GUIStatus;
using Zorv::StatusUpdater;

namespace {

// Records what one slot receives.
struct Recorder {
    // Held for each append, so the recorder stays consistent even when a slot is called from
    // several threads. The tests read seen without it, which needs every announcement to have
    // finished first.
    std::mutex mutex;
    std::vector<GUIStatus> seen;
    void operator()(GUIStatus s) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(s);
    }
};

}  // namespace

TEST(StatusUpdater, NothingPublishedYet) {
    // A fresh process: re-run this test alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process. With the threadsafe style that child starts the test
    // program anew and runs this test alone, so nothing published by other tests is left in the
    // updater's static state. Exit code 0 means both initial values held; the empty pattern
    // accepts whatever is written to stderr.
    EXPECT_EXIT(
        {
            const bool fresh = StatusUpdater::lastStatus() == GUIStatus::Disconnected &&
                               StatusUpdater::connectedAt() == 0;
            std::exit(fresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StatusUpdater, Cases) {
    using S = GUIStatus;
    const struct Case {
        const char* what;
        std::vector<S> calls;
        std::vector<S> announced;
    } cases[] = {
        {"the same status twice is announced twice", {S::Connecting, S::Connecting}, {S::Connecting, S::Connecting}},
        {"order of the calls", {S::Disconnecting, S::Disconnected, S::Connected}, {S::Disconnecting, S::Disconnected, S::Connected}},
        {"the range statuses",
         {S::PreConnect, S::GrantedConnecting, S::GrantedConnected},
         {S::PreConnect, S::GrantedConnecting, S::GrantedConnected}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        // The lambda refers to r because a Recorder holds a mutex and cannot be copied into the
        // slot. conn is declared after r, so it is destroyed first in each round, while the
        // recorder still exists.
        auto conn = StatusUpdater::statusChanged.connect_scoped([&](S s) { r(s); });
        for (S s : c.calls)
            StatusUpdater::updateStatus(s);
        EXPECT_EQ(r.seen, c.announced);
        EXPECT_EQ(StatusUpdater::lastStatus(), c.calls.back());
    }
}

TEST(StatusUpdater, LastStatusIsStoredBeforeAnySlotRuns) {
    std::vector<GUIStatus> lastInSlot;
    // The slot ignores its argument and asks the updater instead. If the status were stored after
    // the slots ran, the second entry would still be Connecting.
    auto conn = StatusUpdater::statusChanged.connect_scoped(
        [&](GUIStatus) { lastInSlot.push_back(StatusUpdater::lastStatus()); });
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    EXPECT_EQ(lastInSlot, (std::vector<GUIStatus>{GUIStatus::Connecting, GUIStatus::Disconnected}));
}

TEST(StatusUpdater, ConnectedAtIsStampedOnlyOnAChangeToConnected) {
    // The updater's state outlives each test, so this makes the next Connected a real change
    // whatever ran before.
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    StatusUpdater::updateStatus(GUIStatus::Connected);
    const int64_t stamped = StatusUpdater::connectedAt();
    EXPECT_GE(stamped, std::chrono::duration_cast<std::chrono::nanoseconds>(before).count());
    // Lets the clock move on, so that a wrong second stamp would differ from the first, and the
    // later reconnect must give a strictly greater one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    StatusUpdater::updateStatus(GUIStatus::Connected);
    EXPECT_EQ(StatusUpdater::connectedAt(), stamped);
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    EXPECT_EQ(StatusUpdater::connectedAt(), stamped);  // kept after a disconnect
    StatusUpdater::updateStatus(GUIStatus::Connected);
    EXPECT_GT(StatusUpdater::connectedAt(), stamped);
}

// The stamp comes from the clock seam's monotonic reading, so a test clock
// moves the connection time and its readers together.
TEST(StatusUpdater, ConnectedAtIsTheMonotonicReadingOfTheSeam) {
    // SetMonotonic hands back the reading function it replaces, which is kept to be put back
    // below.
    const auto previous = Zorv::Clock::SetMonotonic([] { return Zorv::Clock::Reading{123, 456}; });
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    StatusUpdater::updateStatus(GUIStatus::Connected);
    Zorv::Clock::SetMonotonic(previous);
    // 123 seconds and 456 nanoseconds: 123 * 1,000,000,000 + 456. The real clock is already back,
    // so this also shows that the stamp was stored at the update and isn't read afresh.
    EXPECT_EQ(StatusUpdater::connectedAt(), 123'000'000'456);
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
}

TEST(StatusUpdater, ASlotsOwnUpdateComesAfterTheCurrentOne) {
    std::vector<std::pair<int, GUIStatus>> seen;
    // The slot publishes from inside its own call. Were that update announced on the spot, the
    // second slot would see PreConnect before Connecting; it has to wait until both slots have had
    // Connecting. The condition keeps the slot from publishing without end.
    auto first = StatusUpdater::statusChanged.connect_scoped([&](GUIStatus s) {
        seen.emplace_back(1, s);
        if (s == GUIStatus::Connecting)
            StatusUpdater::updateStatus(GUIStatus::PreConnect);
    });
    auto second = StatusUpdater::statusChanged.connect_scoped([&](GUIStatus s) { seen.emplace_back(2, s); });
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    const std::vector<std::pair<int, GUIStatus>> expected = {
        {1, GUIStatus::Connecting}, {2, GUIStatus::Connecting}, {1, GUIStatus::PreConnect}, {2, GUIStatus::PreConnect}};
    EXPECT_EQ(seen, expected);
}

TEST(StatusUpdater, AThrowingSlotStopsNothingAndTheFirstErrorReachesTheCaller) {
    std::vector<GUIStatus> seen;
    // A slot that throws ends its own emission (the later slots miss that
    // update), never the queue.
    auto thrower = StatusUpdater::statusChanged.connect_scoped([&](GUIStatus s) {
        if (s == GUIStatus::Connecting) {
            StatusUpdater::updateStatus(GUIStatus::Connected);
            throw std::runtime_error("first");
        }
        if (s == GUIStatus::Connected) {
            StatusUpdater::updateStatus(GUIStatus::PreConnect);
            throw std::logic_error("second");
        }
    });
    auto recorder = StatusUpdater::statusChanged.connect_scoped([&](GUIStatus s) { seen.push_back(s); });
    // The two exception types are unrelated, so if the second error reached the caller, this catch
    // would not take it and the test would fail.
    try {
        StatusUpdater::updateStatus(GUIStatus::Connecting);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(seen, std::vector<GUIStatus>{GUIStatus::PreConnect});
    EXPECT_EQ(StatusUpdater::lastStatus(), GUIStatus::PreConnect);
    // The updater is usable afterwards.
    seen.clear();
    // An updater that still counted itself as announcing after the exception would only queue this
    // update, and seen would stay empty.
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    EXPECT_EQ(seen, std::vector<GUIStatus>{GUIStatus::Disconnected});
}

// Eight threads publish at once: each update is announced exactly once, each
// thread's updates in its own order, and never two slots at the same time.
// The enumeration holds any int, so every update carries its thread and its
// number.
TEST(StatusUpdaterConcurrency, EveryUpdateOnceInOrderOneAnnouncerAtATime) {
    constexpr int kThreads = 8;
    constexpr int kUpdates = 1000;
    // Larger than kUpdates, so thread and number never mix: update 7 of thread 2 is 3000007, which
    // gives 3000007 / kBase - 1 = 2 and 3000007 % kBase = 7. Threads count from 1 in the value, so
    // anything from 0 to 999999 decodes to thread -1 and counts as foreign. The largest value,
    // 8000999, fits an int.
    constexpr int kBase = 1000000;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    // Written only by the slot, which never runs twice at once.
    std::vector<int> next(kThreads, 0);
    int outOfOrder = 0;
    int foreign = 0;
    std::atomic<bool> go{false};
    auto conn = StatusUpdater::statusChanged.connect_scoped([&](GUIStatus s) {
        // fetch_add returns the count before it, so anything but 0 means another slot call was
        // still under way.
        if (running.fetch_add(1) != 0)
            ++overlaps;
        const int value = static_cast<int>(s);
        const int thread = value / kBase - 1;
        // The range check comes first because thread indexes next. The expected number advances on
        // a mismatch too, so one lost or repeated update also makes that thread's later ones count
        // as out of order.
        if (thread < 0 || thread >= kThreads)
            ++foreign;
        else if (value % kBase != next[thread]++)
            ++outOfOrder;
        running.fetch_sub(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; the rest is shared by reference. Each
        // thread spins on go so that they all start publishing together.
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kUpdates; ++i)
                StatusUpdater::updateStatus(static_cast<GUIStatus>((t + 1) * kBase + i));
        });
    }
    go = true;
    // An update may be announced by a thread other than the one that published it, so the plain
    // counters are read only after every thread has ended.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(outOfOrder, 0);
    // Catches updates lost at the end of a thread's run, which no later number would reveal as out
    // of order.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kUpdates) << t;
}
