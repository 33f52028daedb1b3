// The headless UI loop: closures run in the order of posting on the thread
// that runs the loop; quit from any thread ends it; later posts are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "gui_ui_loop.h"

// Four threads post 500 closures each, so 2000 share one queue. seen[t] needs no lock as long as
// the loop thread alone appends to it, and the main thread reads it only after runner.join().
TEST(HeadlessUiLoop, RunsEachPostersClosuresInOrderOnTheLoopThread) {
    Zorv::HeadlessUiLoop loop;
    constexpr int kThreads = 4, kPosts = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::thread::id loopThread;
    std::atomic<bool> offThread{false};
    std::thread runner([&] {
        // Set before run(), so a closure run by the loop finds the id already stored.
        loopThread = std::this_thread::get_id();
        loop.run();
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
                ASSERT_TRUE(loop.post([&, t, i] {
                    if (std::this_thread::get_id() != loopThread)
                        offThread = true;
                    seen[t].push_back(i);
                }));
        });
    for (std::thread& poster : posters)
        poster.join();
    // Posted after the posters are joined, this closure stands behind all 2000 others, so once it
    // has run quit() has nothing left to drop.
    std::atomic<bool> last{false};
    loop.post([&] { last = true; });
    while (!last)
        std::this_thread::yield();
    loop.quit();  // from another thread
    runner.join();
    EXPECT_FALSE(offThread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

TEST(HeadlessUiLoop, AfterQuitPostsAreRefusedAndQueuedWorkIsDropped) {
    Zorv::HeadlessUiLoop loop;
    int ran = 0;
    // The local holds one reference and the queued closure a second; a count back at 1 proves the
    // closure was destroyed while the loop object still exists.
    auto token = std::make_shared<int>(0);
    loop.post([&] {
        ++ran;
        loop.quit();
    });
    loop.post([&, token] { ++ran; });  // queued behind the quit
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(token.use_count(), 1) << "the dropped closure was released";
    EXPECT_FALSE(loop.post([&] { ++ran; }));
    EXPECT_FALSE(loop.post(nullptr));
}
