// The tray icon's presenter through the recording tray stand-in: the icon
// each end of a road asks for, driven by the connection session's
// announcements, and the connecting animation on a clock the test moves by
// hand.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/zorv_lng.h"
#include "connection_session.h"
#include "fake_tray.h"
#include "gui_context.h"
#include "gui_icon_scale.h"
#include "gui_tray_icon_id.h"
#include "session_state.h"
#include "statusUpdater.h"
#include "test_support.h"
#include "tray_icon_presenter.h"

using Zorv::GUIStatus;
using Zorv::RoadEnd;
using Zorv::StatusUpdater;
using Zorv::TrayIconId;
namespace tray = zorv_test::tray;
namespace presenter = Zorv::TrayIconPresenter;

namespace {

// The animation's sleep: each call waits until the test has moved the clock
// past its end. While the test says the tray frontend stalls for some
// seconds, a sleep that begins passes at once, as it would within the stall.
class FakeClock {
public:
    // Never destroyed: an animation a failed test left asleep may still wait
    // on it when the program ends.
    static FakeClock& instance() {
        static FakeClock* const clock = new FakeClock();
        return *clock;
    }
    static void sleep(int ms) { instance().wait(ms); }

    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ = 0;
        sleeps_ = 0;
        stallSeconds_ = 0;
    }
    // Waits until the animation has begun its n-th sleep.
    bool awaitSleeps(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return sleeps_ >= n; });
    }
    int sleeps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }
    // Waits until a sleep waits for the clock to move.
    bool awaitWaiting() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_ > 0; });
    }
    void advance(int ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += ms;
        cv_.notify_all();
    }
    // The frontend stalls for `seconds` from now (0: it stalls no more): that
    // many one-second sleeps that begin meanwhile pass at once.
    void stall(int seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        stallSeconds_ = seconds;
    }
    // The thread of the latest sleep: the animation's.
    pid_t sleeper() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeper_;
    }

private:
    void wait(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleeper_ = ::gettid();
        ++sleeps_;
        cv_.notify_all();
        if (stallSeconds_ > 0) {
            --stallSeconds_;
            return;
        }
        const long long until = now_ + ms;
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return now_ >= until; });
        --waiting_;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    long long now_ = 0;
    int sleeps_ = 0;
    int waiting_ = 0;
    int stallSeconds_ = 0;
    pid_t sleeper_ = 0;
};

template <class Done>
bool waitFor(Done done, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool waitAnimationEnd(int timeout_ms = 5000) {
    return waitFor([] { return !presenter::AnimationRunning(); }, timeout_ms);
}

constexpr int kDisconnected = int(TrayIconId::Disconnected);
constexpr int kConnected = int(TrayIconId::Connected);
constexpr int kError = int(TrayIconId::Error);
constexpr int kFrame = int(TrayIconId::FirstFrame);

Zorv::ConnectionSession& Session() {
    return Zorv::ConnectionSession::instance();
}

// The error icon shows, or no longer counts as shown.
void SetErrorShowing(bool on) {
    if (on)
        Session().note(RoadEnd::ServiceStopped);
    else
        presenter::ResetForTest();
}

class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override {
        presenter::Start();
        // The tray is read once the presenter has handed over what it decided.
        tray::SetSettle([] { presenter::AwaitShown(); });
        ASSERT_FALSE(presenter::AnimationRunning());
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
        presenter::ResetForTest();
        tray::Reset();
        FakeClock::instance().reset();
        presenter::SetAnimationSleep(&FakeClock::sleep);
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
        zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
        SetLanguageID(0);
    }
    void TearDown() override {
        // Whatever a test left running ends now, wherever its animation
        // waits: on the frontend or on the clock, also a sleep it began
        // after the end was asked for.
        tray::ReleaseIcons();
        FakeClock::instance().stall(0);
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
        EXPECT_TRUE(waitFor([] {
            FakeClock::instance().advance(1000000);
            return !presenter::AnimationRunning();
        }));
        presenter::SetAnimationSleep(nullptr);
        presenter::ResetForTest();
        tray::SetSettle(nullptr);
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
        SetLanguageID(0);
    }

    // The animation has shown its first frame and waits for the next.
    static bool animationStarted() { return FakeClock::instance().awaitSleeps(1); }
};

}  // namespace

TEST_F(TrayIcon, EachRoadEndShowsItsIconAndTooltip) {
    using Link = GuiContext::ServiceLink;
    const struct {
        const char* what;
        RoadEnd end;
        Link link;
        int icon;
        bool error;
        int row;
    } cases[] = {
        {"attempt failed, link lost", RoadEnd::AttemptFailed, Link::Lost, kError, true, 42},
        {"attempt failed, link never registered", RoadEnd::AttemptFailed, Link::NotYetRegistered, kError, true, 42},
        {"attempt failed, link up", RoadEnd::AttemptFailed, Link::Registered, kDisconnected, false, 42},
        {"name not resolved, link lost", RoadEnd::LookUpFailed, Link::Lost, kError, true, 42},
        {"name not resolved, link up", RoadEnd::LookUpFailed, Link::Registered, kDisconnected, false, 42},
        {"user needed", RoadEnd::UserNeeded, Link::Registered, kDisconnected, false, 42},
        {"push expired", RoadEnd::PushExpired, Link::Registered, kDisconnected, false, 42},
        {"service registered", RoadEnd::ServiceRegistered, Link::Registered, kDisconnected, false, 42},
        {"connection state dropped", RoadEnd::ConnectionDropped, Link::Registered, kDisconnected, false, 42},
        {"connection ended", RoadEnd::ConnectionEnded, Link::Registered, kDisconnected, false, 42},
        {"look-up ended", RoadEnd::LookUpEnded, Link::Registered, kDisconnected, false, 42},
        {"service unavailable", RoadEnd::ServiceUnavailable, Link::Registered, kError, true, 42},
        {"service lost", RoadEnd::ServiceLost, Link::Lost, kError, true, 42},
        {"service unreachable at start", RoadEnd::ServiceUnreachable, Link::Lost, kError, true, 42},
        {"service not yet reached", RoadEnd::ServiceNotYetReached, Link::NotYetRegistered, kError, true, 42},
        {"service stopped", RoadEnd::ServiceStopped, Link::Registered, kError, true, 42},
        {"connected on the access level", RoadEnd::Connected, Link::Registered, kConnected, false, 44},
    };
    for (int language : {0, 1}) {
        SetLanguageID(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language ? " (English)" : " (Russian)"));
            zorv_test::SetServiceLink(c.link);
            SetErrorShowing(!c.error);
            tray::Reset();
            Session().note(c.end);
            EXPECT_EQ(tray::Icons(), std::vector<int>{c.icon});
            EXPECT_EQ(tray::Tooltips(), std::vector<std::string>{LNGS_LNGID(c.row, language)});
            EXPECT_EQ(presenter::ErrorIconShows(), c.error);
        }
    }
    EXPECT_STREQ(LNGS_LNGID(42, 0), "Зорвлинк\nСоединение не установлено");
    EXPECT_STREQ(LNGS_LNGID(43, 0), "Зорвлинк\nИдёт подключение");
    EXPECT_STREQ(LNGS_LNGID(44, 0), "Зорвлинк\nСоединение установлено");
    EXPECT_STREQ(LNGS_LNGID(42, 1), "Zorvlink\nDisconnected");
}

TEST_F(TrayIcon, TheIdleRefreshShowsDisconnectedUnlessTheErrorIconShows) {
    for (const bool error : {false, true}) {
        SCOPED_TRACE(error ? "error icon showing" : "no error icon");
        SetErrorShowing(error);
        tray::Reset();
        Session().note(RoadEnd::IdleRefresh);
        EXPECT_EQ(tray::Icons(), error ? std::vector<int>{} : std::vector<int>{kDisconnected});
        EXPECT_EQ(presenter::ErrorIconShows(), error);
    }
}

TEST_F(TrayIcon, TheAttemptReachingTheGatewayShowsNoIconOfItsOwn) {
    Session().note(RoadEnd::AttemptConnected);
    EXPECT_TRUE(tray::Icons().empty());
}

TEST_F(TrayIcon, TheStartIconIsTheDisconnectedOneAndItsAnswerSaysWhetherTheTrayWorks) {
    SetErrorShowing(true);
    tray::Reset();
    EXPECT_EQ(presenter::ShowStartIcon(), 0);
    EXPECT_EQ(tray::Icons(), std::vector<int>{kDisconnected});
    EXPECT_EQ(tray::Tooltips(), std::vector<std::string>{LNGS(42)});

    tray::Reset();
    tray::SetIconAnswer(1);
    EXPECT_NE(presenter::ShowStartIcon(), 0);
    tray::SetIconAnswer(0);
    EXPECT_EQ(tray::Icons(), std::vector<int>{kDisconnected});
    EXPECT_TRUE(tray::Tooltips().empty());
}

TEST_F(TrayIcon, TwoConnectsAtOnceStartOneAnimationFromTheDisconnectedIcon) {
    SetErrorShowing(true);
    tray::Reset();
    std::thread other([] { StatusUpdater::updateStatus(GUIStatus::Connecting); });
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    other.join();
    ASSERT_TRUE(animationStarted());
    // The disconnected icon first, then the first frame at once.
    EXPECT_EQ(tray::Icons(), (std::vector<int>{kDisconnected, kFrame}));
    EXPECT_FALSE(presenter::ErrorIconShows());
    EXPECT_EQ(tray::Tooltips(), (std::vector<std::string>{LNGS(42), LNGS(43)}));

    for (int n = 2; n <= 6; ++n) {
        FakeClock::instance().advance(1000);
        ASSERT_TRUE(FakeClock::instance().awaitSleeps(n));
    }
    EXPECT_EQ(tray::Icons(), (std::vector<int>{kDisconnected, 10, 11, 12, 13, 14, 10}));

    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(waitAnimationEnd());
    EXPECT_EQ(FakeClock::instance().sleeps(), 6) << "a second animation ran";
    EXPECT_EQ(tray::LastIcon(), kDisconnected);
    EXPECT_EQ(tray::Tooltips().back(), LNGS(42));
}

TEST_F(TrayIcon, AnErrorIconSetDuringTheAnimationSurvivesItsEnd) {
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    ASSERT_TRUE(animationStarted());
    Session().note(RoadEnd::ServiceStopped);
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(waitAnimationEnd());
    EXPECT_EQ(tray::Icons(), (std::vector<int>{kDisconnected, kFrame, kError, kError}));
    EXPECT_TRUE(presenter::ErrorIconShows());
}

// Every status of a connect under way keeps the animation going, Connected
// too until the attempt itself is connected.
TEST_F(TrayIcon, TheAnimationRunsWhileAConnectIsUnderWay) {
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    ASSERT_TRUE(animationStarted());
    int sleeps = 1;
    for (GUIStatus status : {GUIStatus::PreConnect, GUIStatus::GrantedConnecting, GUIStatus::GrantedConnected,
                             GUIStatus::Connected, GUIStatus::Disconnecting, GUIStatus::Connecting}) {
        SCOPED_TRACE(int(status));
        StatusUpdater::updateStatus(status);
        FakeClock::instance().advance(1000);
        ASSERT_TRUE(FakeClock::instance().awaitSleeps(++sleeps));
        EXPECT_TRUE(presenter::AnimationRunning());
    }
    EXPECT_EQ(tray::Icons().size(), 1u + 7u) << "the disconnected icon and one frame a second";
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(waitAnimationEnd());
    EXPECT_EQ(tray::LastIcon(), kDisconnected);
}

// Connected and the attempt's own connection may come in either order: the
// animation ends with the later one and shows the connected icon.
TEST_F(TrayIcon, TheAnimationEndsOnceConnectedIsPublishedAndTheAttemptIsConnected) {
    for (const bool statusFirst : {true, false}) {
        SCOPED_TRACE(statusFirst ? "Connected published first" : "the attempt connected first");
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
        FakeClock::instance().reset();
        tray::Reset();
        StatusUpdater::updateStatus(GUIStatus::Connecting);
        ASSERT_TRUE(animationStarted());
        if (statusFirst) {
            StatusUpdater::updateStatus(GUIStatus::Connected);
            FakeClock::instance().advance(1000);
            ASSERT_TRUE(FakeClock::instance().awaitSleeps(2));
            EXPECT_TRUE(presenter::AnimationRunning());
            Session().attemptConnected(-1);
        } else {
            Session().attemptConnected(-1);
            FakeClock::instance().advance(1000);
            ASSERT_TRUE(FakeClock::instance().awaitSleeps(2));
            EXPECT_TRUE(presenter::AnimationRunning());
            StatusUpdater::updateStatus(GUIStatus::Connected);
        }
        FakeClock::instance().advance(1000);
        ASSERT_TRUE(waitAnimationEnd());
        EXPECT_EQ(tray::LastIcon(), kConnected);
        EXPECT_EQ(tray::Tooltips().back(), LNGS(44));
        EXPECT_FALSE(presenter::ErrorIconShows());
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
    }
}

// A connect that starts again before the animation saw the end of the one
// before keeps the one animation going.
TEST_F(TrayIcon, ConnectingAgainBeforeTheAnimationEndsKeepsItGoing) {
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    ASSERT_TRUE(animationStarted());
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(FakeClock::instance().awaitSleeps(2));
    EXPECT_TRUE(presenter::AnimationRunning());
    EXPECT_EQ(tray::Icons(), (std::vector<int>{kDisconnected, kFrame, kFrame + 1}));
}

TEST_F(TrayIcon, OnItsOwnWaitTheAnimationEndsAtOnceOnDisconnected) {
    presenter::SetAnimationSleep(nullptr);
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    ASSERT_TRUE(waitFor([] { return tray::LastIcon() == kFrame; }));
    const auto start = std::chrono::steady_clock::now();
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    ASSERT_TRUE(waitAnimationEnd());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Woken, not a frame's second later; with room for a loaded machine.
    EXPECT_LT(took.count(), 800) << took.count();
    const std::vector<int> icons = tray::Icons();
    ASSERT_GE(icons.size(), 3u);
    EXPECT_EQ(icons[1], kFrame);
    EXPECT_EQ(icons.back(), kDisconnected);
}

// A tray frontend that waits on a stalled bus holds none of the announcements
// back: the presenter hands the icons over from a thread of its own. Once the
// frontend answers again they follow in the order they were decided, and the
// last is the one the last status asks for.
TEST_F(TrayIcon, AStalledFrontendHoldsNoAnnouncementBack) {
    const struct {
        const char* what;
        bool serviceStops;  // the service stops while the frontend waits
        int last;
    } cases[] = {
        {"the connect ends", false, kDisconnected},
        {"the service stops, then the connect ends", true, kError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tray::Reset();
        presenter::ResetForTest();
        tray::HoldIcons();
        // The connect's first icon goes to the frontend, which stalls on it.
        StatusUpdater::updateStatus(GUIStatus::Connecting);
        ASSERT_TRUE(tray::WaitForHeldIcon());
        // Announced while the frontend holds that icon: each returns at once.
        std::atomic<int> announced{0};
        std::thread announcer([&] {
            if (c.serviceStops)
                Session().note(RoadEnd::ServiceStopped);
            ++announced;
            StatusUpdater::updateStatus(GUIStatus::Disconnected);
            ++announced;
        });
        EXPECT_TRUE(waitFor([&] { return announced.load() == 2; })) << "an announcement waited on the frontend";
        EXPECT_EQ(tray::HeldIcons(), 1);
        tray::ReleaseIcons();
        announcer.join();
        ASSERT_TRUE(waitAnimationEnd());
        const std::vector<int> icons = tray::Icons();
        ASSERT_FALSE(icons.empty());
        EXPECT_EQ(icons.front(), kDisconnected) << "the connect's own first icon";
        EXPECT_EQ(icons.back(), c.last);
        EXPECT_EQ(tray::Tooltips().back(), LNGS(42));
        EXPECT_EQ(presenter::ErrorIconShows(), c.serviceStops);
    }
}

// A frontend that stalls on a frame holds the animation back: a frame's
// second starts once the frame has shown, so when the frontend answers again
// the frame it held is the only one waiting, not one for each second of the
// stall.
TEST_F(TrayIcon, AStalledFrontendGathersNoFramesBehindIt) {
    StatusUpdater::updateStatus(GUIStatus::Connecting);
    ASSERT_TRUE(animationStarted());
    ASSERT_EQ(tray::Icons(), (std::vector<int>{kDisconnected, kFrame}));
    const pid_t animation = FakeClock::instance().sleeper();
    // The next frame stalls on the bus for five seconds.
    tray::HoldIcons();
    FakeClock::instance().stall(5);
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(tray::WaitForHeldIcon());
    // The animation has come to wait: for its frame to show, or on its clock.
    ASSERT_TRUE(waitFor([&] { return zorv_test::thread_sleeps(animation); }));
    FakeClock::instance().stall(0);
    tray::ReleaseIcons();
    // The animation waits out the second of the frame that showed last.
    ASSERT_TRUE(FakeClock::instance().awaitWaiting());
    EXPECT_EQ(tray::Icons(), (std::vector<int>{kDisconnected, kFrame, kFrame + 1}))
        << "frames gathered behind the stalled frontend";
    FakeClock::instance().advance(1000);
    ASSERT_TRUE(FakeClock::instance().awaitSleeps(3));
    EXPECT_EQ(tray::Icons().back(), kFrame + 2) << "the animation goes on a frame a second";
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
