// Tray-icon state through the recording tray stand-in; the connecting
// animation runs on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "common/zorv_lng.h"
#include "fake_tray.h"
#include "gui_context.h"
#include "gui_tray_icon.h"
#include "session_state.h"
#include "statusUpdater.h"

using Zorv::GUIStatus;
using Zorv::StatusUpdater;
namespace tray = zorv_test::tray;

namespace {

// The animation's sleep: each call waits until the test has moved the clock
// past its end.
class FakeClock {
public:
    static FakeClock& instance() {
        static FakeClock clock;
        return clock;
    }
    static void sleep(int ms) { instance().wait(ms); }

    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ = 0;
        sleeps_ = 0;
    }
    // Waits until the animation has begun its n-th sleep.
    bool awaitSleeps(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return sleeps_ >= n; });
    }
    void advance(int ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += ms;
        cv_.notify_all();
    }

private:
    void wait(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        const long long until = now_ + ms;
        ++sleeps_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return now_ >= until; });
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    long long now_ = 0;
    int sleeps_ = 0;
};

bool waitAnimationEnd(int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (ConnectingIconRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ConnectingIconRunning());
        tray::Reset();
        FakeClock::instance().reset();
        SetTrayAnimationSleep(&FakeClock::sleep);
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
        zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
        error_icon_was_set = false;
        SetLanguageID(0);
        StatusUpdater::updateStatus(GUIStatus::Connecting);
    }
    void TearDown() override {
        // Whatever a test left running ends now.
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
        FakeClock::instance().advance(1000000);
        EXPECT_TRUE(waitAnimationEnd());
        SetTrayAnimationSleep(nullptr);
        SetLanguageID(0);
    }
};

}  // namespace

TEST_F(TrayIcon, IconsTooltipsAndTheErrorFlag) {
    const struct {
        const char* what;
        void (*set)();
        int linkState;
        int icon;
        bool flag;
        int row;
    } cases[] = {
        {"disconnected", &setDisconnectIcon, 0, 0, false, 42},
        {"error", &setErrorIcon, 0, 4, true, 42},
        {"connected", &setConnectedIcon, 0, 3, false, 44},
        {"failed connect, link lost", &setFailedConnectIcon, 3, 4, true, 42},
        {"failed connect, link up", &setFailedConnectIcon, 0, 0, false, 42},
    };
    for (int language : {0, 1}) {
        SetLanguageID(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language ? " (English)" : " (Russian)"));
            tray::Reset();
            zorv_test::SetServiceLink(GuiContext::ServiceLink(c.linkState));
            error_icon_was_set = !c.flag;
            c.set();
            EXPECT_EQ(tray::Icons(), std::vector<int>{c.icon});
            EXPECT_EQ(tray::Tooltips(), std::vector<std::string>{LNGS_LNGID(c.row, language)});
            EXPECT_EQ(error_icon_was_set.load(), c.flag);
        }
    }
    EXPECT_STREQ(LNGS_LNGID(42, 0), "Зорвлинк\nСоединение не установлено");
    EXPECT_STREQ(LNGS_LNGID(43, 0), "Зорвлинк\nИдёт подключение");
    EXPECT_STREQ(LNGS_LNGID(44, 0), "Зорвлинк\nСоединение установлено");
    EXPECT_STREQ(LNGS_LNGID(42, 1), "Zorvlink\nDisconnected");
    EXPECT_TRUE(IsDarkTheme());
}

TEST_F(TrayIcon, TwoConnectsAtOnceStartOneAnimation) {
    error_icon_was_set = true;
    std::thread other(setConnectingIcon);
    setConnectingIcon();
    other.join();
    ASSERT_TRUE(FakeClock::instance().awaitSleeps(1));
    EXPECT_EQ(tray::Icons(), std::vector<int>{10});  // the first frame at once
    EXPECT_FALSE(error_icon_was_set);
    EXPECT_EQ(tray::Tooltips(), std::vector<std::string>{LNGS(43)});

    for (int n = 2; n <= 6; ++n) {
        FakeClock::instance().advance(1000);
        ASSERT_TRUE(FakeClock::instance().awaitSleeps(n));
    }
    EXPECT_EQ(tray::Icons(), (std::vector<int>{10, 11, 12, 13, 14, 10}));

    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(waitAnimationEnd());
    EXPECT_EQ(tray::LastIcon(), 0);
    EXPECT_EQ(tray::Tooltips().back(), LNGS(42));
}

TEST_F(TrayIcon, AnErrorIconSetDuringTheAnimationSurvivesItsEnd) {
    setConnectingIcon();
    ASSERT_TRUE(FakeClock::instance().awaitSleeps(1));
    setErrorIcon();
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(waitAnimationEnd());
    EXPECT_EQ(tray::Icons(), (std::vector<int>{10, 4, 4}));
    EXPECT_TRUE(error_icon_was_set);
}

TEST_F(TrayIcon, ConnectedStatusAnimatesUntilTheConnectionStateFollows) {
    StatusUpdater::updateStatus(GUIStatus::Connected);
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
    setConnectingIcon();
    ASSERT_TRUE(FakeClock::instance().awaitSleeps(1));
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(FakeClock::instance().awaitSleeps(2));
    EXPECT_TRUE(ConnectingIconRunning());
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Connected);
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(waitAnimationEnd());
    EXPECT_EQ(tray::Icons(), (std::vector<int>{10, 11, 3}));
    EXPECT_EQ(tray::Tooltips().back(), LNGS(44));
    EXPECT_FALSE(error_icon_was_set);
}

TEST_F(TrayIcon, TheAnimationEndsWithinASecondOfDisconnectedInRealTime) {
    SetTrayAnimationSleep(nullptr);
    setConnectingIcon();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    ASSERT_TRUE(waitAnimationEnd());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // One frame's sleep at the most, with room for a loaded machine.
    EXPECT_LT(took.count(), 1500) << took.count();
    EXPECT_EQ(tray::LastIcon(), 0);
}

// --- scaleIcon -------------------------------------------------------------------

namespace {

std::vector<char> pixels(std::initializer_list<int> bytes) {
    std::vector<char> out;
    for (int b : bytes)
        out.push_back(static_cast<char>(b));
    return out;
}

std::vector<int> unsignedBytes(const std::vector<char>& v) {
    std::vector<int> out;
    for (char c : v)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

}  // namespace

TEST(ScaleIcon, ScaleOneKeepsTheImage) {
    const std::vector<char> image = pixels({1, 2, 3, 4, 250, 251, 252, 253, 9, 8, 7, 6, 0, 0, 0, 255, 5, 5, 5, 5,
                                            128, 64, 32, 16});
    int width = 3, height = 2;
    std::vector<char> out;
    scaleIcon(image.data(), width, height, 1.0f, out);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(out, image);
}

TEST(ScaleIcon, DoublingATwoByTwoImageKeepsItsCorners) {
    const std::vector<char> image = pixels({10, 20, 30, 40, 200, 210, 220, 230, 0, 0, 0, 0, 255, 255, 255, 255});
    int width = 2, height = 2;
    std::vector<char> out;
    scaleIcon(image.data(), width, height, 2.0f, out);
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 4);
    ASSERT_EQ(out.size(), 64u);
    const std::vector<int> bytes = unsignedBytes(out);
    const auto px = [&](int x, int y) {
        return std::vector<int>(bytes.begin() + (y * 4 + x) * 4, bytes.begin() + (y * 4 + x) * 4 + 4);
    };
    EXPECT_EQ(px(0, 0), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(px(3, 0), (std::vector<int>{200, 210, 220, 230}));
    EXPECT_EQ(px(0, 3), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(px(3, 3), (std::vector<int>{255, 255, 255, 255}));
}

// Worked by hand: source x of target x is (x + 0.5) / 2 - 0.5, i.e. -0.25
// (taken as 0), 0.25, 0.75 and 1.25 (taken as 1); channels truncated.
TEST(ScaleIcon, GradientMatchesHandWorkedValues) {
    const std::vector<char> image = pixels({0, 0, 0, 0, 100, 200, 255, 10});
    int width = 2, height = 1;
    std::vector<char> out;
    scaleIcon(image.data(), width, height, 2.0f, out);
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 2);
    const std::vector<int> row = {0, 0, 0, 0, 25, 50, 63, 2, 75, 150, 191, 7, 100, 200, 255, 10};
    std::vector<int> both = row;
    both.insert(both.end(), row.begin(), row.end());
    EXPECT_EQ(unsignedBytes(out), both);
}

TEST(ScaleIcon, NewSizeRoundsHalvesAwayFromZero) {
    const struct {
        int width, height;
        float scale;
        int newWidth, newHeight;
    } cases[] = {{3, 1, 1.5f, 5, 2}, {3, 3, 0.5f, 2, 2}, {5, 2, 0.3f, 2, 1}, {1, 1, 2.5f, 3, 3}};
    for (const auto& c : cases) {
        std::vector<char> image(size_t(c.width) * c.height * 4, 7);
        int width = c.width, height = c.height;
        std::vector<char> out;
        scaleIcon(image.data(), width, height, c.scale, out);
        EXPECT_EQ(width, c.newWidth) << c.scale;
        EXPECT_EQ(height, c.newHeight) << c.scale;
        EXPECT_EQ(out, std::vector<char>(size_t(c.newWidth) * c.newHeight * 4, 7)) << c.scale;
    }
}

TEST(ScaleIcon, UnusableSizesLeaveTheOutputEmpty) {
    const std::vector<char> image(16, 1);
    const float scales[] = {0.0f, -1.0f, 0.1f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1e9f};
    for (float scale : scales) {
        int width = 2, height = 2;
        std::vector<char> out(3, 'x');
        scaleIcon(image.data(), width, height, scale, out);
        EXPECT_TRUE(out.empty()) << scale;
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 2);
    }
}
