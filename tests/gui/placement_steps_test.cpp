// The placement steps of an opening on a stand-in window and timer, with the
// screens of a real X server and the steady clock moved by hand: the position
// before showing, the confirmation ticks (the first with a size, the one at
// 250 ms, the give-up at 500 ms), keeping the user's position and falling back
// to the centre when the monitors changed between two openings.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui_clock.h"
#include "placement_printers.h"
#include "placement_x_fixture.h"
#include "test_clock.h"
#include "zorv_windows/main_window_placement.h"

namespace {

using placement_test::PlacementOnX;
using Zorv::detail::PlacementPoint;
using Zorv::detail::PlacementSize;

class FakeWindow : public Zorv::detail::PlacementWindow {
public:
    bool visible() const override { return shown; }
    PlacementPoint position() const override { return at; }
    PlacementSize size() const override { return extent; }
    void setPosition(PlacementPoint position) override {
        moves.push_back(position);
        at = position;
    }

    bool shown = false;
    PlacementPoint at;
    PlacementSize extent;
    std::vector<PlacementPoint> moves;
};

class FakeTimer : public Zorv::detail::PlacementTimer {
public:
    void start(int intervalMs, std::function<void()> tick) override {
        running = true;
        interval = intervalMs;
        tick_ = std::move(tick);
        ++starts;
    }
    void stop() override { running = false; }
    // One tick, when the timer runs.
    void fire() {
        if (running)
            tick_();
    }

    bool running = false;
    int interval = 0;
    int starts = 0;

private:
    std::function<void()> tick_;
};

// What the main window's controller does around the placement: an opening
// (before and after showing) and a close by the user.
class Steps : public PlacementOnX {
protected:
    void open() {
        const bool keep = lastPlacement.has_value();
        Zorv::detail::placeBeforeShow(*window, lastPlacement, savedPosition, pending);
        window->shown = true;
        Zorv::detail::confirmPlacement(window, timer, lastPlacement, pending, keep);
    }
    void closeByUser() {
        if (lastPlacement && window->shown)
            savedPosition = window->at;
        window->shown = false;
    }
    // Moves the clock to `ns` after the opening and lets the timer tick.
    void tickAt(int64_t ns) {
        clock.advanceNs(openedNs + ns - clock.nowNs());
        timer.fire();
    }

    zorv_test::TestClock clock;
    int64_t openedNs = clock.nowNs();
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    FakeTimer timer;
    std::optional<PlacementPoint> lastPlacement;
    std::optional<PlacementPoint> savedPosition;
    bool pending = false;
};

// The 3840 x 1200 screen: a 440 x 484 window centred, and a 600 x 500 one.
constexpr PlacementPoint kCentre{1700, 358};
constexpr PlacementPoint kCentreOfReal{1620, 350};

TEST(TestClockMonotonic, TheMonotonicReadingFollowsTheClockToTheNanosecond) {
    zorv_test::TestClock clock(5'000);
    const auto read = [] {
        const Zorv::Clock::Reading now = Zorv::Clock::Monotonic();
        return now.sec * 1'000'000'000 + now.nsec;
    };
    EXPECT_EQ(read(), 5'000'000'000);
    clock.advanceNs(999'999);
    EXPECT_EQ(read(), 5'000'999'999);
    EXPECT_EQ(clock.now(), 5'000);
    clock.advanceNs(1);
    EXPECT_EQ(clock.now(), 5'001);
    clock.advance(250);
    EXPECT_EQ(read(), 5'251'000'000);
    EXPECT_EQ(clock.nowNs(), read());
}

TEST_F(Steps, TheFirstOpeningIsConfirmedAtTheFirstSizeAndAt250ms) {
    open();
    // Never shown: centred on the default size.
    EXPECT_EQ(window->moves, (std::vector<PlacementPoint>{kCentre}));
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(timer.interval, 16);
    EXPECT_FALSE(pending);

    tickAt(16'000'000);  // no size yet
    EXPECT_EQ(window->moves.size(), 1u);

    // The window got its real size, and the window manager put it elsewhere:
    // centred again on the real size.
    window->extent = {600, 500};
    window->at = {0, 0};
    tickAt(32'000'000);
    EXPECT_EQ(window->moves.back(), kCentreOfReal);
    EXPECT_EQ(lastPlacement, kCentreOfReal);
    EXPECT_TRUE(timer.running);

    window->at = {5, 5};
    tickAt(249'999'999);  // settling
    EXPECT_EQ(window->at, (PlacementPoint{5, 5}));
    EXPECT_TRUE(timer.running);

    tickAt(250'000'000);
    EXPECT_EQ(window->at, kCentreOfReal);
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(window->moves.size(), 3u);
}

TEST_F(Steps, AWindowWithoutASizeIsLeftAloneAndGivenUpAt500ms) {
    open();
    window->at = {10, 10};
    tickAt(16'000'000);
    tickAt(499'999'999);
    EXPECT_TRUE(timer.running);
    tickAt(500'000'000);
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(window->moves, (std::vector<PlacementPoint>{kCentre}));
}

TEST_F(Steps, AHiddenOrGoneWindowStopsTheTimer) {
    window->extent = {440, 484};
    open();
    window->shown = false;
    window->at = {0, 0};
    tickAt(16'000'000);
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(window->moves.size(), 1u);

    window->shown = false;
    open();
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(timer.starts, 2) << "a new opening restarts it";
    window.reset();
    tickAt(16'000'000);
    EXPECT_FALSE(timer.running);
}

TEST_F(Steps, ALaterOpeningKeepsTheStoredTargetWithinAPixel) {
    window->extent = {440, 484};
    open();
    tickAt(250'000'000);
    window->at = {100, 100};  // moved by the user
    closeByUser();
    ASSERT_EQ(savedPosition, (PlacementPoint{100, 100}));

    timer.running = false;
    openedNs = clock.nowNs();
    window->moves.clear();
    open();
    EXPECT_FALSE(savedPosition);
    EXPECT_EQ(window->moves, (std::vector<PlacementPoint>{{100, 100}}));
    // The window manager nudges it by one pixel: left there; by two: put back
    // on the stored target, not the centre.
    window->at = {101, 99};
    tickAt(16'000'000);
    EXPECT_EQ(window->moves.size(), 1u);
    EXPECT_EQ(lastPlacement, (PlacementPoint{100, 100}));
    window->at = {102, 100};
    tickAt(250'000'000);
    EXPECT_EQ(window->moves, (std::vector<PlacementPoint>{{100, 100}, {100, 100}}));
    EXPECT_FALSE(timer.running);
}

TEST_F(Steps, AVisibleWindowAndNoPositionStartNothing) {
    window->shown = true;
    window->at = {7, 7};
    Zorv::detail::placeBeforeShow(*window, lastPlacement, savedPosition, pending);
    Zorv::detail::confirmPlacement(window, timer, lastPlacement, pending, false);
    EXPECT_TRUE(window->moves.empty());
    EXPECT_FALSE(pending);
    EXPECT_EQ(timer.starts, 0);

    placement_test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    window->shown = false;
    open();
    EXPECT_TRUE(window->moves.empty());
    EXPECT_FALSE(lastPlacement);
    EXPECT_FALSE(pending);
    EXPECT_EQ(timer.starts, 0);
    EXPECT_EQ(placement_test::opens, 0);
}

TEST_F(Steps, MonitorsChangedBetweenOpeningsAreReadAtTheNextOne) {
    window->extent = {440, 484};
    run("xrandr --setmonitor '*L' 1920/500x1200/300+0+0 screen");
    run("xrandr --setmonitor R 1920/500x1200/300+1920+0 none");
    open();
    EXPECT_EQ(window->at, (PlacementPoint{740, 358}));

    // Left on the right monitor, which goes away: centred on the left one.
    window->at = {3000, 300};
    closeByUser();
    run("xrandr --delmonitor R");
    open();
    EXPECT_EQ(window->at, (PlacementPoint{740, 358}));

    // The left monitor shrinks under the window: 60 of its 440 pixels stay.
    window->shown = false;
    run("xrandr --delmonitor L");
    run("xrandr --setmonitor '*L' 800/200x1200/300+0+0 screen");
    open();
    EXPECT_EQ(window->at, (PlacementPoint{180, 358}));

    // A monitor added on the right takes a window left there.
    window->at = {2500, 300};
    closeByUser();
    run("xrandr --setmonitor N 1920/500x1200/300+1920+0 none");
    open();
    EXPECT_EQ(window->at, (PlacementPoint{2500, 300}));
}

}  // namespace
