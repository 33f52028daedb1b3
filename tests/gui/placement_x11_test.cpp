// The placement's X readers on a real X server: CARDINAL properties as
// XChangeProperty leaves them, the work area of the current desktop (the
// toolkit's per-monitor areas, else the desktop-wide one on the monitor, else
// the monitor), XRandR
// monitors made and changed with xrandr while the client runs, Xft.dpi merged
// with xrdb, and Wayland sessions, which open no display at all.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "placement_printers.h"
#include "placement_x_fixture.h"
#include "zorv_windows/main_window_placement.h"
#include "zorv_windows/main_window_screens.h"
#include "zorv_windows/monitor_source.h"
#include "zorv_windows/placement_position.h"
#include "zorv_windows/settings_cardinals.h"
#include "zorv_windows/settings_work_area.h"

namespace {

using placement_test::opens;
using placement_test::PlacementOnX;
using placement_test::ScopedEnv;
using Zorv::WorkArea;
using Zorv::detail::PlacementPoint;
using Zorv::detail::PlacementScreen;
using Zorv::detail::PlacementSize;

// The server's one monitor, which holds the point where no work area does.
constexpr WorkArea kScreen{0, 0, 3840, 1200};

// Each value equals its index, so a reader that skips, reorders or narrows elements shows up as
// read[i] != i. The values are longs because Xlib takes format 32 data as an array of long, even
// where long has 64 bits.
std::vector<long> Count(long n) {
    std::vector<long> values;
    for (long i = 0; i < n; ++i)
        values.push_back(i);
    return values;
}

TEST_F(PlacementOnX, CardinalsAreReadOnlyFromAWholeCardinalArrayOfFormat32) {
    struct Case {
        const char* what;
        std::vector<long> values;
        Atom type;
        int format;
        // Number of values expected back. 0 means the property is refused as a whole: 257 values
        // give an empty result, not the first 256.
        size_t read;
    };
    const Case cases[] = {
        {"8 CARDINAL values", Count(8), XA_CARDINAL, 32, 8},
        {"6 CARDINAL values", Count(6), XA_CARDINAL, 32, 6},
        {"256 values", Count(256), XA_CARDINAL, 32, 256},
        {"257 values count as none", Count(257), XA_CARDINAL, 32, 0},
        {"INTEGER", Count(8), XA_INTEGER, 32, 0},
        {"format 16", Count(8), XA_CARDINAL, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name is replaced in each round, so type and format of the previous case are
        // gone before the next read.
        setProperty("_ZORV_TEST_VALUES", c.values, c.type, c.format);
        const std::vector<unsigned long> read =
            Zorv::settingsCardinals(display_, "_ZORV_TEST_VALUES");
        // The loop below runs only over what was read and passes on an empty result, so this size
        // check is what catches missing values.
        EXPECT_EQ(read.size(), c.read);
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i], i);
    }
    // Deleting the property leaves its atom interned, which makes this a different path from the
    // never-interned name further down.
    deleteProperty("_ZORV_TEST_VALUES");
    EXPECT_TRUE(Zorv::settingsCardinals(display_, "_ZORV_TEST_VALUES").empty())
        << "atom without property";
    EXPECT_TRUE(Zorv::settingsCardinals(display_, "_ZORV_NEVER_INTERNED_ATOM").empty());
    // The look-up must pass True (only if it exists) here; with False this check would itself
    // create the atom whose absence it proves.
    EXPECT_EQ(XInternAtom(display_, "_ZORV_NEVER_INTERNED_ATOM", True), static_cast<Atom>(None))
        << "the look-up made the atom";
}

TEST_F(PlacementOnX, TheWorkAreaComesFromTheCurrentDesktopsProperty) {
    struct Case {
        const char* what;
        std::vector<long> desktop;
        std::vector<long> areas;  // of _GTK_WORKAREAS_D<first desktop value>
        int x, y;
        std::optional<WorkArea> expected;
    };
    // Areas are half-open: {0, 0, 1920, 1200} holds x = 1919 but not x = 1920. At x = 1920 the
    // 3840 wide monitor still holds the point and answers instead, while y = 1200 lies below the
    // monitor too, so there is no result. Six values are no whole number of x, y, width, height
    // groups, and the list is dropped although its first four would fit. The negative case lies
    // off the monitor, yet its area is still found.
    const Case cases[] = {
        {"8 values: the first containing the point",
         {0},
         {0, 0, 1920, 1200, 0, 40, 1920, 1160},
         960,
         600,
         WorkArea{0, 0, 1920, 1200}},
        {"8 values: the second when the first misses",
         {0},
         {1920, 0, 1920, 1200, 0, 40, 1920, 1160},
         960,
         600,
         WorkArea{0, 40, 1920, 1160}},
        {"6 values: the monitor", {0}, {0, 0, 1920, 1200, 0, 0}, 960, 600, kScreen},
        {"desktop 3", {3}, {100, 100, 500, 500}, 200, 200, WorkArea{100, 100, 500, 500}},
        {"desktop 256: the monitor", {256}, {0, 0, 1920, 1200}, 200, 200, kScreen},
        {"two desktop values: the monitor", {0, 1}, {0, 0, 1920, 1200}, 200, 200, kScreen},
        {"on the right edge: the monitor", {0}, {0, 0, 1920, 1200}, 1920, 600, kScreen},
        {"on the bottom edge, the screen's too", {0}, {0, 0, 1920, 1200}, 960, 1200, std::nullopt},
        {"just inside both", {0}, {0, 0, 1920, 1200}, 1919, 1199, WorkArea{0, 0, 1920, 1200}},
        {"negative origins",
         {0},
         {-1920, -200, 1920, 1200},
         -1,
         -200,
         WorkArea{-1920, -200, 1920, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setProperty("_NET_CURRENT_DESKTOP", c.desktop);
        // Another desktop's areas are never read.
        setProperty("_GTK_WORKAREAS_D1", {0, 0, 1000, 1000});
        // No case has 1 as its first desktop value, so this never overwrites the decoy above. For
        // the points at 200, 200 a read of the wrong desktop would give the decoy's 1000 x 1000.
        setProperty("_GTK_WORKAREAS_D" + std::to_string(c.desktop.front()), c.areas);
        opens = 0;
        EXPECT_EQ(Zorv::settingsWorkAreaAt(c.x, c.y), c.expected);
        // One connection serves the whole look-up, including the cases that fall through to the
        // monitor. The test's own connection is opened directly with XOpenDisplay and is not
        // counted.
        EXPECT_EQ(opens, 1);
        // Removed so that areas of this desktop cannot answer for a later case with another one.
        deleteProperty("_GTK_WORKAREAS_D" + std::to_string(c.desktop.front()));
    }
}

// The fixture starts a server for each test, so the first look-up meets a root window on which
// this test has set nothing.
TEST_F(PlacementOnX, NoDesktopOrNoAreasOfItGiveTheMonitor) {
    EXPECT_EQ(Zorv::settingsWorkAreaAt(10, 10), kScreen);
    setProperty("_NET_CURRENT_DESKTOP", {2});
    setProperty("_GTK_WORKAREAS_D0", {0, 0, 1000, 1000});
    EXPECT_EQ(Zorv::settingsWorkAreaAt(10, 10), kScreen);
    // Desktop 0 does have areas that hold 10, 10, so accepting the INTEGER value would give 1000 x
    // 1000 instead of the monitor.
    setProperty("_NET_CURRENT_DESKTOP", {0}, XA_INTEGER);
    EXPECT_EQ(Zorv::settingsWorkAreaAt(10, 10), kScreen);
    EXPECT_EQ(Zorv::settingsWorkAreaAt(3840, 10), std::nullopt) << "right of the screen";
}

// Window managers that keep no per-monitor work areas (openbox, xfwm4, KWin, i3): each source
// set and then removed as they leave it, on two monitors.
TEST_F(PlacementOnX, TheToolkitsAreasThenTheDesktopsAreaOnTheMonitorThenTheMonitor) {
    // The two monitors split the 3840 pixels at x = 1920. L takes the output named screen and so
    // replaces the monitor the server made for it; R has no output.
    run("xrandr --setmonitor L 1920/500x1200/300+0+0 screen");
    run("xrandr --setmonitor R 1920/500x1200/300+1920+0 none");
    setProperty("_NET_CURRENT_DESKTOP", {1});
    setProperty("_GTK_WORKAREAS_D1", {1920, 0, 1920, 1170});
    // A panel along the top on desktop 1.
    setProperty("_NET_WORKAREA", {0, 0, 3840, 1200, 0, 30, 3840, 1170});
    // Steps build on each other: a property set or deleted in one stays so for those after it, so
    // their order matters.
    struct Step {
        const char* what;
        std::function<void()> change;
        int x, y;
        std::optional<WorkArea> expected;
    };
    // _NET_WORKAREA holds four values per desktop, so desktop 1 uses the second group, {0, 30,
    // 3840, 1170}. Cut to the left monitor that is {0, 30, 1920, 1170}, and to the right one
    // {1920, 30, 1920, 1170}.
    const Step steps[] = {
        {"the toolkit's area holding the point", [] {}, 2880, 600, WorkArea{1920, 0, 1920, 1170}},
        {"none holds it: the desktop's area on the left monitor", [] {}, 960, 600,
         WorkArea{0, 30, 1920, 1170}},
        {"without the toolkit's areas: the desktop's area on the right monitor",
         [this] { deleteProperty("_GTK_WORKAREAS_D1"); }, 2880, 600, WorkArea{1920, 30, 1920, 1170}},
        {"without the desktop's area: the monitor", [this] { deleteProperty("_NET_WORKAREA"); }, 2880,
         600, WorkArea{1920, 0, 1920, 1200}},
        {"an area for desktop 0 only: the monitor",
         [this] { setProperty("_NET_WORKAREA", {0, 30, 3840, 1170}); }, 2880, 600,
         WorkArea{1920, 0, 1920, 1200}},
        {"without a current desktop: the monitor",
         [this] {
             setProperty("_NET_WORKAREA", {0, 0, 3840, 1200, 0, 30, 3840, 1170});
             deleteProperty("_NET_CURRENT_DESKTOP");
         },
         960, 600, WorkArea{0, 0, 1920, 1200}},
        {"without XRandR: the screen cut by desktop 0's area",
         [this] {
             setProperty("_NET_CURRENT_DESKTOP", {0});
             setProperty("_NET_WORKAREA", {0, 30, 3840, 1170});
             // An empty source acts as a missing library: L and R still exist on the server, but
             // the rectangle is now the whole 3840 x 1200 screen.
             Zorv::detail::setMonitorSource(Zorv::detail::MonitorSource{});
         },
         2880, 600, WorkArea{0, 30, 3840, 1170}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        opens = 0;
        EXPECT_EQ(Zorv::settingsWorkAreaAt(step.x, step.y), step.expected);
        EXPECT_EQ(opens, 1);
    }
    // TearDown puts back only the display opener, so the source set by the last step has to be
    // cleared here or it would reach later tests.
    Zorv::detail::setMonitorSource(std::nullopt);
}

TEST_F(PlacementOnX, WithoutMonitorsOfItsOwnTheServerGivesItsScreen) {
    const Zorv::detail::PlacementScreens screens = Zorv::detail::mainWindowScreens();
    // Without work-area properties the monitor is its own work area.
    EXPECT_EQ(screens.screens,
              (std::vector<PlacementScreen>{{0, 0, 3840, 1200, 0, 0, 3840, 1200}}));
    EXPECT_FLOAT_EQ(screens.scale, 1.0f);
    EXPECT_EQ(opens, 2) << "its own connection, then the work area's";
}

TEST_F(PlacementOnX, ThePrimaryMonitorComesFirstWithTheWorkAreaAroundItsCentre) {
    run("xrandr --setmonitor L 1920/500x1200/300+0+0 screen");
    // The leading * makes R the primary monitor; the quotes keep the shell from expanding it.
    run("xrandr --setmonitor '*R' 1920/500x1200/300+1920+0 none");
    setProperty("_NET_CURRENT_DESKTOP", {0});
    setProperty("_GTK_WORKAREAS_D0", {0, 0, 1920, 1200, 1920, 30, 1920, 1170});
    const Zorv::detail::PlacementScreens screens = Zorv::detail::mainWindowScreens();
    // Only the first screen carries a work area; the other one has just its monitor rectangle,
    // with the remaining fields at their defaults.
    EXPECT_EQ(screens.screens,
              (std::vector<PlacementScreen>{{1920, 0, 1920, 1200, 1920, 30, 1920, 1170},
                                            {0, 0, 1920, 1200}}));
    // Centred on the primary monitor's work area.
    EXPECT_EQ(Zorv::detail::centeredMainWindowPosition(440, 484, screens.screens),
              (PlacementPoint{2660, 358}));
}

// Two monitors as a server may list them: the primary one second.
XRRMonitorInfo* PrimarySecond(Display*, Window, Bool, int* count) {
    // Value-initialised, so primary is False in the entries that do not set it. The caller owns
    // the array and returns it through FreeMonitors, whose delete[] matches this new[].
    auto* monitors = new XRRMonitorInfo[3]{};
    monitors[0].x = 0, monitors[0].width = 1920, monitors[0].height = 1080;
    monitors[1].x = 1920, monitors[1].width = 0, monitors[1].height = 1080;  // no size: skipped
    monitors[2].x = 1920, monitors[2].width = 2560, monitors[2].height = 1440,
    monitors[2].primary = True;
    *count = 3;
    return monitors;
}
int freed = 0;
void FreeMonitors(XRRMonitorInfo* monitors) {
    ++freed;
    delete[] monitors;
}
XRRMonitorInfo* NoMonitors(Display*, Window, Bool, int* count) {
    *count = 0;
    return nullptr;
}

TEST_F(PlacementOnX, APrimaryListedSecondIsPutFirst) {
    // The source outlives the test, so the earlier one is kept and put back at the end.
    const auto previous =
        Zorv::detail::setMonitorSource(Zorv::detail::MonitorSource{&PrimarySecond, &FreeMonitors});
    freed = 0;
    const Zorv::detail::PlacementScreens screens = Zorv::detail::mainWindowScreens();
    // Three entries come in and two go out: the one of width 0 is gone and the primary has moved
    // to the front.
    EXPECT_EQ(screens.screens,
              (std::vector<PlacementScreen>{{1920, 0, 2560, 1440, 1920, 0, 2560, 1440},
                                            {0, 0, 1920, 1080}}));
    EXPECT_EQ(freed, 2) << "once for the screens, once for the monitor of the work area";
    // 1920 + (2560 - 440) / 2 = 2980 and (1440 - 484) / 2 = 478.
    EXPECT_EQ(Zorv::detail::centeredMainWindowPosition(440, 484, screens.screens),
              (PlacementPoint{2980, 478}));
    Zorv::detail::setMonitorSource(previous);
}

TEST_F(PlacementOnX, NoMonitorsOrNoLibraryGiveTheXScreensSize) {
    const std::vector<PlacementScreen> whole{{0, 0, 3840, 1200, 0, 0, 3840, 1200}};
    const Zorv::detail::MonitorSource sources[] = {
        {&NoMonitors, &FreeMonitors},  // no monitor array
        {nullptr, &FreeMonitors},      // a function missing
        {},                            // no library
    };
    for (const Zorv::detail::MonitorSource& source : sources) {
        const auto previous = Zorv::detail::setMonitorSource(source);
        EXPECT_EQ(Zorv::detail::mainWindowScreens().screens, whole);
        // Restored in each round, so the part after the loop asks the real server again.
        Zorv::detail::setMonitorSource(previous);
    }
    // The server's own monitor switched off: it lists none.
    run("xrandr --output screen --off");
    // Fatal on purpose: with the monitor still on, the expectation below would give the same
    // rectangle and prove nothing.
    ASSERT_NE(run("xrandr --listmonitors").find("Monitors: 0"), std::string::npos);
    EXPECT_EQ(Zorv::detail::mainWindowScreens().screens, whole);
}

TEST_F(PlacementOnX, XftDpiMergedByXrdbScalesTheFirstEstimate) {
    // Xlib hands a connection the resource string as it stood when that connection was opened. A
    // merged value is seen because mainWindowScreens opens its own each time. 192 over the usual
    // 96 dpi gives 2.
    run("echo 'Xft.dpi: 192' | xrdb -merge");
    EXPECT_FLOAT_EQ(Zorv::detail::mainWindowScreens().scale, 2.0f);

    // A window never shown is centred on 880 x 968.
    class NeverShown : public Zorv::detail::PlacementWindow {
    public:
        bool visible() const override { return false; }
        PlacementPoint position() const override { return {}; }
        // The size is zero, so the 880 x 968 expected below cannot come from the window; it is 440
        // x 484 at scale 2.
        PlacementSize size() const override { return {}; }
        void setPosition(PlacementPoint) override {}
    } window;
    // With those numbers the target is 1480, 116.
    EXPECT_EQ(Zorv::detail::placementTarget(window, true, std::nullopt),
              (PlacementPoint{(3840 - 880) / 2, (1200 - 968) / 2}));

    run("echo 'Xft.dpi: 40' | xrdb -merge");
    // 40 / 96 would be about 0.42; the scale does not drop below 1.
    EXPECT_FLOAT_EQ(Zorv::detail::mainWindowScreens().scale, 1.0f);
}

TEST_F(PlacementOnX, UnderWaylandNoDisplayIsOpened) {
    setProperty("_NET_CURRENT_DESKTOP", {0});
    setProperty("_GTK_WORKAREAS_D0", {0, 0, 3840, 1200});
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        bool wayland;
    };
    // A non-empty WAYLAND_DISPLAY decides by itself, even against a session type of x11. Empty
    // counts as unset, and then only the exact lower-case wayland does.
    const Case cases[] = {
        {"wayland-0", nullptr, true}, {"wayland-0", "x11", true}, {nullptr, "wayland", true},
        {"", "wayland", true},        {"", "x11", false},         {"", nullptr, false},
        {nullptr, "Wayland", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.waylandDisplay ? c.waylandDisplay : "(unset)") + " / " +
                     (c.sessionType ? c.sessionType : "(unset)"));
        ScopedEnv waylandDisplay("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnv sessionType("XDG_SESSION_TYPE", c.sessionType);
        opens = 0;
        const Zorv::detail::PlacementScreens screens = Zorv::detail::mainWindowScreens();
        const std::optional<WorkArea> area = Zorv::settingsWorkAreaAt(10, 10);
        if (c.wayland) {
            EXPECT_TRUE(screens.screens.empty());
            EXPECT_FLOAT_EQ(screens.scale, 1.0f);
            EXPECT_EQ(area, std::nullopt);
            // The X server is still reachable here and has matching properties, so a zero count
            // shows the session check comes before a connection is tried.
            EXPECT_EQ(opens, 0);
        } else {
            EXPECT_EQ(screens.screens.size(), 1u);
            EXPECT_EQ(area, (WorkArea{0, 0, 3840, 1200}));
            // Two from mainWindowScreens, its own and the work area's, and one from
            // settingsWorkAreaAt.
            EXPECT_EQ(opens, 3);
        }
    }
}

// Counts the attempt although it fails, so the test can tell a refused connection from one never
// tried.
Display* NoDisplay(const char*) {
    ++opens;
    return nullptr;
}

TEST_F(PlacementOnX, WithoutADisplayThereIsNothing) {
    // Replaces the fixture's counting opener; TearDown restores the one saved in SetUp, so nothing
    // is put back here.
    Zorv::detail::setPlacementDisplayOpener(&NoDisplay);
    const Zorv::detail::PlacementScreens screens = Zorv::detail::mainWindowScreens();
    EXPECT_TRUE(screens.screens.empty());
    EXPECT_FLOAT_EQ(screens.scale, 1.0f);
    EXPECT_EQ(Zorv::settingsWorkAreaAt(10, 10), std::nullopt);
    // One failed attempt per call: without a screen, mainWindowScreens does not go on to the work
    // area's connection.
    EXPECT_EQ(opens, 2);
}

}  // namespace
