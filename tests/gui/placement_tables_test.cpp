// The placement's arithmetic and readers without an X server: centring and
// clamping into the work area, the quarter rule for a requested position, the
// size estimate at the desktop's scale, Xft.dpi in the resource string, CARDINAL
// replies and the choice of the work area around a point, with the desktop-wide
// work area cut to the monitor where a window manager keeps no per-monitor ones.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "placement_printers.h"
#include "zorv_windows/placement_parsers.h"
#include "zorv_windows/placement_position.h"
#include "zorv_windows/work_area_choice.h"

namespace {

using Zorv::WorkArea;
using Zorv::detail::CardinalReply;
using Zorv::detail::PlacementPoint;
using Zorv::detail::PlacementScreen;
using Screens = std::vector<PlacementScreen>;
using Point = std::optional<PlacementPoint>;

constexpr PlacementScreen kLeft{0, 0, 1920, 1080};
constexpr PlacementScreen kRight{1920, 0, 1920, 1080};

PlacementScreen WithWorkArea(PlacementScreen screen, int x, int y, int width, int height) {
    screen.workX = x;
    screen.workY = y;
    screen.workWidth = width;
    screen.workHeight = height;
    return screen;
}

TEST(PlacementCentring, CentresOnTheFirstScreenInsideItsWorkArea) {
    struct Case {
        const char* what;
        int width, height;
        Screens screens;
        Point expected;
    };
    const Case cases[] = {
        {"no work area: the monitor's centre", 440, 484, {kLeft}, PlacementPoint{740, 298}},
        {"only the first screen counts", 440, 484, {kRight, kLeft}, PlacementPoint{2660, 298}},
        {"odd sizes: halves toward zero", 441, 485, {kLeft}, PlacementPoint{739, 297}},
        {"a negative origin", 440, 484, {{-1920, -100, 1920, 1080}}, PlacementPoint{-1180, 198}},
        {"work area around the centre: unchanged",
         440,
         484,
         {WithWorkArea(kLeft, 0, 32, 1920, 1048)},
         PlacementPoint{740, 298}},
        {"centre left of the work area: its left edge",
         440,
         484,
         {WithWorkArea(kLeft, 900, 0, 1020, 1080)},
         PlacementPoint{900, 298}},
        {"centre below the work area: its bottom edge",
         440,
         484,
         {WithWorkArea(kLeft, 0, 0, 1920, 700)},
         PlacementPoint{740, 216}},
        {"work area smaller than the window: its left and top edges",
         440,
         484,
         {WithWorkArea(kLeft, 100, 50, 300, 200)},
         PlacementPoint{100, 50}},
        {"a work area without height is none",
         440,
         484,
         {WithWorkArea(kLeft, 900, 900, 1020, 0)},
         PlacementPoint{740, 298}},
        {"no screens", 440, 484, {}, std::nullopt},
        {"width 0", 0, 484, {kLeft}, std::nullopt},
        {"height below 1", 440, -5, {kLeft}, std::nullopt},
        {"a first screen without size", 440, 484, {{0, 0, 0, 1080}, kRight}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Zorv::detail::centeredMainWindowPosition(c.width, c.height, c.screens),
                  c.expected);
    }
}

TEST(PlacementCentring, WorkAreaEndsBeyond32BitsAreClampedIn64) {
    // workX + workWidth - width overflows an int; the clamp still holds.
    const Screens huge{
        WithWorkArea({0, 0, 1920, 1080}, INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX)};
    EXPECT_EQ(Zorv::detail::centeredMainWindowPosition(440, 484, huge),
              (PlacementPoint{INT_MAX - 10, INT_MAX - 10}));
    const Screens low{WithWorkArea({0, 0, 1920, 1080}, INT_MIN, INT_MIN, 100, 100)};
    EXPECT_EQ(Zorv::detail::centeredMainWindowPosition(440, 484, low),
              (PlacementPoint{INT_MIN, INT_MIN}));
}

TEST(PlacementKeepRule, ARequestIsKeptWhileAQuarterStaysOnOneMonitor) {
    // The window is 1000 wide and 400 high; the primary monitor is on the left.
    struct Case {
        const char* what;
        Point requested;
        Screens screens;
        Point expected;
    };
    const Screens two{kLeft, kRight};
    const PlacementPoint centre{460, 340};
    const Case cases[] = {
        {"no request: centred", std::nullopt, two, centre},
        {"fully on the first monitor", PlacementPoint{100, 100}, two, PlacementPoint{100, 100}},
        {"30 % of the width on the right monitor",
         PlacementPoint{3840 - 300, 100},
         {kRight},
         PlacementPoint{3540, 100}},
        {"20 % of the width left: centred on the primary", PlacementPoint{3840 - 200, 100}, two,
         centre},
        {"a quarter exactly is enough", PlacementPoint{3840 - 250, 980}, two,
         PlacementPoint{3590, 980}},
        {"below a quarter of the height", PlacementPoint{100, 1080 - 99}, two, centre},
        {"overlap on the second monitor only", PlacementPoint{2500, 500}, two,
         PlacementPoint{2500, 500}},
        {"straddling both, each with enough", PlacementPoint{1500, 100}, two,
         PlacementPoint{1500, 100}},
        {"in the gap between monitors", PlacementPoint{-5000, -5000}, two, centre},
        {"no screens: the request unchanged",
         PlacementPoint{-5000, 7},
         {},
         PlacementPoint{-5000, 7}},
        {"off-screen with a first screen without size: the request",
         PlacementPoint{-5000, 7},
         {{0, 0, 0, 0}},
         PlacementPoint{-5000, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Zorv::detail::chooseMainWindowPosition(1000, 400, c.requested, c.screens),
                  c.expected);
    }
}

TEST(PlacementKeepRule, ANonPositiveSizeLeavesTheRequestUnchanged) {
    const Screens one{kLeft};
    EXPECT_EQ(Zorv::detail::chooseMainWindowPosition(0, 400, PlacementPoint{-9000, 0}, one),
              (PlacementPoint{-9000, 0}));
    EXPECT_EQ(Zorv::detail::chooseMainWindowPosition(400, 0, PlacementPoint{-9000, 0}, one),
              (PlacementPoint{-9000, 0}));
    EXPECT_EQ(Zorv::detail::chooseMainWindowPosition(0, 0, std::nullopt, one), std::nullopt);
}

TEST(PlacementKeepRule, OverlapsNearTheLimitsOf32BitsDoNotWrap) {
    // request + size passes INT_MAX: in 32 bits the overlap would come out
    // negative or huge; the window lies far off every monitor.
    const Screens far{{INT_MAX - 100, 0, 200, 1080}};
    EXPECT_TRUE(Zorv::detail::keepsRequestedPosition({INT_MAX - 50, 0}, 200, 400, far));
    EXPECT_FALSE(Zorv::detail::keepsRequestedPosition({INT_MIN, 0}, INT_MAX, 400, {kLeft}));
    EXPECT_FALSE(Zorv::detail::keepsRequestedPosition({INT_MAX, 0}, INT_MAX, 400, {kLeft}));
}

TEST(PlacementScale, TheDefaultSizeIsRoundedHalvesAwayFromZero) {
    struct Case {
        int logical;
        float scale;
        int expected;
    };
    const Case cases[] = {
        {440, 1.0f, 440},    {484, 2.0f, 968}, {440, 1.5f, 660}, {440, 1.0625f, 468},  // 467.5
        {484, 1.0625f, 514},                                                           // 514.25
        {484, 0.5f, 242},    {441, 0.5f, 221},                                         // 220.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.logical) + " x " + std::to_string(c.scale));
        EXPECT_EQ(Zorv::detail::lengthAtScale(c.logical, c.scale), c.expected);
    }
}

TEST(PlacementXftDpi, TheNumberAfterTheKeyGivesTheScale) {
    struct Case {
        const char* what;
        std::string resources;
        float scale;
    };
    const Case cases[] = {
        {"192 doubles", "Xft.dpi:\t192\n", 2.0f},
        {"among other resources", "*customization:\t-color\nXft.dpi:\t144\nXft.hinting:\t1\n",
         1.5f},
        {"blanks before the number", "Xft.dpi:   120", 1.25f},
        {"tabs and blanks mixed", "Xft.dpi: \t \t192", 2.0f},
        {"a fraction", "Xft.dpi:\t108.5\n", 108.5f / 96},
        {"the lowest accepted", "Xft.dpi: 48", 0.5f},
        {"the highest accepted", "Xft.dpi: 960", 10.0f},
        {"40 is too low", "Xft.dpi:\t40", 1.0f},
        {"1000 is too high", "Xft.dpi:\t1000", 1.0f},
        {"no digits", "Xft.dpi:\thigh\n", 1.0f},
        {"nothing after the key", "Xft.dpi:", 1.0f},
        {"only blanks after the key", "Xft.dpi: \t ", 1.0f},
        {"a negative number", "Xft.dpi: -192", 1.0f},
        {"no such key", "Xft.antialias:\t1\n", 1.0f},
        {"a key without its colon", "Xft.dpi 192", 1.0f},
        {"empty", "", 1.0f},
        {"not a number", "Xft.dpi: nan", 1.0f},
        {"too large for a double", "Xft.dpi: 1e999", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(Zorv::detail::xftScale(c.resources), c.scale);
    }
}

TEST(PlacementCardinals, OnlyAWholeCardinalPropertyOfFormat32IsRead) {
    const unsigned long values[257] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        CardinalReply reply;
        size_t count;
    };
    const Case cases[] = {
        {"four values", {true, 6, 32, 4, 0, values}, 4},
        {"no values", {true, 6, 32, 0, 0, nullptr}, 0},
        {"256 values", {true, 6, 32, 256, 0, values}, 256},
        {"more after the 256 read", {true, 6, 32, 256, 4, values}, 0},
        {"more values than asked for", {true, 6, 32, 257, 0, values}, 0},
        {"INTEGER", {true, 19, 32, 4, 0, values}, 0},
        {"format 16", {true, 6, 16, 4, 0, values}, 0},
        {"no property", {true, 0, 0, 0, 0, nullptr}, 0},
        {"the read failed", {false, 6, 32, 4, 0, values}, 0},
        {"values claimed without data", {true, 6, 32, 4, 0, nullptr}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned long> read = Zorv::detail::cardinalValues(c.reply);
        EXPECT_EQ(read.size(), c.count);
        if (c.count == 4) {
            EXPECT_EQ(read, (std::vector<unsigned long>{1, 2, 3, 4}));
        }
    }
}

TEST(PlacementWorkAreas, TheFirstRectangleContainingThePointWins) {
    // Values as the X library gives format-32 data: negative numbers come
    // sign-extended in a long, or as their 32-bit pattern.
    const unsigned long minus100 = static_cast<unsigned long>(-100L);
    const unsigned long minus100Pattern = 0xFFFFFF9Cul;
    struct Case {
        const char* what;
        std::vector<unsigned long> values;
        int x, y;
        std::optional<WorkArea> expected;
    };
    const Case cases[] = {
        {"one area", {0, 32, 1920, 1048}, 960, 540, WorkArea{0, 32, 1920, 1048}},
        {"eight values: the first containing the point",
         {0, 0, 1920, 1080, 0, 32, 1920, 1048},
         960,
         540,
         WorkArea{0, 0, 1920, 1080}},
        {"eight values: the second when the first misses",
         {1920, 0, 1920, 1080, 0, 32, 1920, 1048},
         960,
         540,
         WorkArea{0, 32, 1920, 1048}},
        {"six values", {0, 0, 1920, 1080, 0, 0}, 960, 540, std::nullopt},
        {"none", {}, 960, 540, std::nullopt},
        {"the left and top edges are inside",
         {100, 200, 300, 400},
         100,
         200,
         WorkArea{100, 200, 300, 400}},
        {"the right edge is outside", {100, 200, 300, 400}, 400, 300, std::nullopt},
        {"the bottom edge is outside", {100, 200, 300, 400}, 200, 600, std::nullopt},
        {"a rectangle without width is skipped",
         {0, 0, 0, 1080, 0, 0, 1920, 1080},
         0,
         0,
         WorkArea{0, 0, 1920, 1080}},
        {"a negative width is no size",
         {0, 0, static_cast<unsigned long>(-1920L), 1080},
         0,
         0,
         std::nullopt},
        {"a negative origin",
         {minus100, minus100Pattern, 1920, 1080},
         -50,
         -100,
         WorkArea{-100, -100, 1920, 1080}},
        {"x + width beyond 32 bits",
         {0x7FFFFF00ul, 0, 0x7FFFFFFFul, 100},
         INT_MAX,
         50,
         WorkArea{0x7FFFFF00, 0, INT_MAX, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Zorv::detail::workAreaContaining(c.values, c.x, c.y), c.expected);
    }
}

TEST(PlacementWorkAreas, OneDesktopNumberUpTo255NamesTheProperty) {
    EXPECT_EQ(Zorv::detail::currentDesktop({3}), 3ul);
    EXPECT_EQ(Zorv::detail::currentDesktop({255}), 255ul);
    EXPECT_EQ(Zorv::detail::currentDesktop({256}), std::nullopt);
    EXPECT_EQ(Zorv::detail::currentDesktop({0, 1}), std::nullopt);
    EXPECT_EQ(Zorv::detail::currentDesktop({}), std::nullopt);
    EXPECT_EQ(Zorv::detail::workAreasPropertyName(0), "_GTK_WORKAREAS_D0");
    EXPECT_EQ(Zorv::detail::workAreasPropertyName(12), "_GTK_WORKAREAS_D12");
}

TEST(PlacementWorkAreas, TheDesktopsRectangleOfTheDesktopWideProperty) {
    const std::vector<unsigned long> two{0, 30, 3840, 1170, 0, 0, 3840, 1200};
    EXPECT_EQ(Zorv::detail::desktopWorkArea(two, 0), (WorkArea{0, 30, 3840, 1170}));
    EXPECT_EQ(Zorv::detail::desktopWorkArea(two, 1), (WorkArea{0, 0, 3840, 1200}));
    EXPECT_EQ(Zorv::detail::desktopWorkArea(two, 2), std::nullopt) << "past the last desktop";
    EXPECT_EQ(Zorv::detail::desktopWorkArea({0, 30, 3840, 1170, 0, 0}, 0), std::nullopt)
        << "not whole rectangles";
    EXPECT_EQ(Zorv::detail::desktopWorkArea({}, 0), std::nullopt);
    EXPECT_EQ(Zorv::detail::desktopWorkArea({0, 0, 0, 1200}, 0), std::nullopt) << "no width";
    EXPECT_EQ(Zorv::detail::desktopWorkArea({0xFFFFFF00ul, 0, 0xFFFFFFFFul, 100}, 0), std::nullopt)
        << "a negative width";
    EXPECT_EQ(Zorv::detail::desktopWorkArea({0xFFFFF880ul, 0, 1920, 1080}, 0),
              (WorkArea{-1920, 0, 1920, 1080}));
}

TEST(PlacementWorkAreas, WithoutPerMonitorAreasTheDesktopsAreaIsCutToTheMonitor) {
    const std::vector<WorkArea> monitors{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    // A panel 30 px high across the top of both monitors, one at the bottom of the right one.
    const std::vector<unsigned long> panels{0, 30, 4480, 1370};
    struct Case {
        const char* what;
        std::vector<unsigned long> netAreas;
        std::optional<unsigned long> desktop;
        std::vector<WorkArea> monitors;
        int x, y;
        std::optional<WorkArea> expected;
    };
    const Case cases[] = {
        {"left monitor", panels, 0, monitors, 960, 540, WorkArea{0, 30, 1920, 1050}},
        {"right monitor", panels, 0, monitors, 3000, 700, WorkArea{1920, 30, 2560, 1370}},
        {"the point on the panel: still that monitor's part",
         panels, 0, monitors, 960, 10, WorkArea{0, 30, 1920, 1050}},
        {"second desktop", {0, 0, 4480, 1440, 0, 30, 4480, 1370}, 1, monitors, 960, 540,
         WorkArea{0, 30, 1920, 1050}},
        {"no desktop: the monitor", panels, std::nullopt, monitors, 960, 540,
         WorkArea{0, 0, 1920, 1080}},
        {"no property: the monitor", {}, 0, monitors, 3000, 700, WorkArea{1920, 0, 2560, 1440}},
        {"a malformed property: the monitor", {0, 30, 4480}, 0, monitors, 960, 540,
         WorkArea{0, 0, 1920, 1080}},
        {"the desktop's area misses the monitor: the monitor", {0, 0, 1920, 1080}, 0, monitors, 3000,
         700, WorkArea{1920, 0, 2560, 1440}},
        {"on the right edge of the left monitor: the right one", panels, 0, monitors, 1920, 540,
         WorkArea{1920, 30, 2560, 1370}},
        {"a monitor without size is passed over", {}, 0,
         {{0, 0, 0, 1080}, {0, 0, 1920, 1080}}, 10, 10, WorkArea{0, 0, 1920, 1080}},
        {"off every monitor: the desktop's area holding it", {0, 0, 8000, 2000}, 0, monitors, 5000,
         1500, WorkArea{0, 0, 8000, 2000}},
        {"off every monitor and that area", panels, 0, monitors, 5000, 1500, std::nullopt},
        {"no monitors, no area", {}, 0, {}, 10, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Zorv::detail::monitorWorkArea(c.netAreas, c.desktop, c.monitors, c.x, c.y),
                  c.expected);
    }
}

}  // namespace
