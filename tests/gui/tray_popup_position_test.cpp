// Where a popup opened at a tray click goes without the tray extension: at the click while it
// fits inside the work area of the click's monitor, otherwise above or left of the click, or
// clamped to the work area's edges.
#include <gtest/gtest.h>

#include <vector>

#include "placement_printers.h"
#include "zorv_windows/placement_position.h"
#include "zorv_windows/tray_popup_position.h"

namespace {

using Zorv::detail::lengthAtScale;
using Zorv::detail::PlacementPoint;
using Zorv::detail::PlacementScreen;
using Zorv::detail::trayPopupPosition;
using Screens = std::vector<PlacementScreen>;

PlacementScreen Monitor(int x, int y, int width, int height, int workX, int workY, int workWidth, int workHeight) {
    return PlacementScreen{x, y, width, height, workX, workY, workWidth, workHeight};
}

// One 1920 x 1080 monitor with a panel of 32 (bottom, top) or 48 (left, right) pixels.
const PlacementScreen kPanelBottom = Monitor(0, 0, 1920, 1080, 0, 0, 1920, 1048);
const PlacementScreen kPanelTop = Monitor(0, 0, 1920, 1080, 0, 32, 1920, 1048);
const PlacementScreen kPanelLeft = Monitor(0, 0, 1920, 1080, 48, 0, 1872, 1080);
const PlacementScreen kPanelRight = Monitor(0, 0, 1920, 1080, 0, 0, 1872, 1080);
// Two monitors side by side, the primary (listed first) on the right with the panel.
const PlacementScreen kPrimaryRight = Monitor(1920, 0, 1920, 1080, 1920, 0, 1920, 1048);
const PlacementScreen kSecondLeft = Monitor(0, 0, 1920, 1080, 0, 0, 1920, 1080);
// A work area well inside its monitor.
const PlacementScreen kSmallArea = Monitor(0, 0, 1920, 1080, 200, 100, 1000, 600);
// 3840 x 2160 at scale 2 with a 64-pixel bottom panel.
const PlacementScreen kScale2 = Monitor(0, 0, 3840, 2160, 0, 0, 3840, 2096);
// No work area known: the monitor itself.
const PlacementScreen kNoArea = Monitor(0, 0, 1920, 1080, 0, 0, 0, 0);

// Whether the window lies inside the area of the click's monitor: its work area, else the monitor.
bool InsideArea(PlacementPoint click, PlacementPoint at, int width, int height, const Screens& screens) {
    for (const PlacementScreen& s : screens) {
        if (click.x < s.x || click.x >= s.x + s.width || click.y < s.y || click.y >= s.y + s.height)
            continue;
        const bool work = s.workWidth > 0;
        const int x = work ? s.workX : s.x, y = work ? s.workY : s.y;
        const int w = work ? s.workWidth : s.width, h = work ? s.workHeight : s.height;
        return at.x >= x && at.y >= y && at.x + width <= x + w && at.y + height <= y + h;
    }
    return true;
}

struct Case {
    const char* what;
    Screens screens;
    PlacementPoint click;
    int width, height;
    PlacementPoint expected;
    bool fitsTheArea = true;
};

TEST(TrayPopupPosition, KeepsTheClickWhereTheWindowFitsAndMovesItInsideOtherwise) {
    // The second-factor prompt (380 x 196) and the tray menu (260 x 294).
    const Case cases[] = {
        {"panel bottom, bottom-right tray: above and left of the click", {kPanelBottom}, {1900, 1064}, 380, 196,
         {1520, 852}},
        {"panel bottom, bottom-left tray: above the work area's bottom", {kPanelBottom}, {10, 1064}, 380, 196,
         {10, 852}},
        {"panel bottom, the menu", {kPanelBottom}, {1900, 1064}, 260, 294, {1640, 754}},
        {"panel top, top-right tray: left of the click, below the panel", {kPanelTop}, {1900, 16}, 380, 196,
         {1520, 32}},
        {"panel top, top-left tray: below the panel", {kPanelTop}, {10, 16}, 260, 294, {10, 32}},
        {"panel left, bottom: right of the panel, above the click", {kPanelLeft}, {24, 1000}, 380, 196, {48, 804}},
        {"panel left, top: right of the panel", {kPanelLeft}, {24, 10}, 380, 196, {48, 10}},
        {"panel right, bottom: left of the panel, above the click", {kPanelRight}, {1896, 1000}, 380, 196,
         {1492, 804}},
        {"panel right, top: left of the panel", {kPanelRight}, {1896, 10}, 260, 294, {1612, 10}},
        {"fits: the click exactly", {kPanelBottom}, {100, 100}, 380, 196, {100, 100}},
        {"fits to the last pixel: the click exactly", {kPanelBottom}, {1540, 852}, 380, 196, {1540, 852}},
        {"one pixel over on both axes: before the click", {kPanelBottom}, {1541, 853}, 380, 196, {1161, 657}},
        {"no work area: the monitor's edges", {kNoArea}, {1910, 1075}, 380, 196, {1530, 879}},
        {"two monitors, primary right: its bottom-right tray", {kPrimaryRight, kSecondLeft}, {3830, 1064}, 380, 196,
         {3450, 852}},
        {"two monitors: the left one's right edge keeps it on the left one", {kPrimaryRight, kSecondLeft},
         {1900, 500}, 380, 196, {1520, 500}},
        {"two monitors: the left one's bottom", {kPrimaryRight, kSecondLeft}, {100, 1075}, 380, 196, {100, 879}},
        {"two monitors: fits on the primary", {kPrimaryRight, kSecondLeft}, {1930, 10}, 380, 196, {1930, 10}},
        {"small work area: before the click", {kSmallArea}, {1150, 650}, 380, 196, {770, 454}},
        {"small work area: click beyond its bottom-right, clamped", {kSmallArea}, {1500, 900}, 380, 196,
         {820, 504}},
        {"small work area: click before its top-left, its corner", {kSmallArea}, {50, 50}, 380, 196, {200, 100}},
        {"scale 2, bottom-right tray", {kScale2}, {3800, 2128}, lengthAtScale(380, 2.0f), lengthAtScale(196, 2.0f),
         {3040, 1704}},
        {"scale 2, top-left: the click exactly", {kScale2}, {20, 20}, lengthAtScale(380, 2.0f),
         lengthAtScale(196, 2.0f), {20, 20}},
        {"scale 2, the menu at the bottom-right", {kScale2}, {3800, 2128}, lengthAtScale(260, 2.0f),
         lengthAtScale(294, 2.0f), {3280, 1508}},
        {"larger than the work area: its top-left", {kPanelBottom}, {1900, 1064}, 2000, 1200, {0, 0}, false},
        {"larger than a small work area: its top-left", {kSmallArea}, {1150, 650}, 1001, 601, {200, 100}, false},
        {"wider only: left edge, above the click", {kPanelBottom}, {1900, 1000}, 1921, 196, {0, 804}, false},
        {"click off every monitor: the nearest one", {kPanelBottom}, {-50, 500}, 380, 196, {0, 500}},
        {"click between the monitors' ends: the nearest", {kPrimaryRight, kSecondLeft}, {4000, 1064}, 380, 196,
         {3460, 852}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlacementPoint at = trayPopupPosition(c.click, c.width, c.height, c.screens);
        EXPECT_EQ(at, c.expected);
        if (c.fitsTheArea) {
            EXPECT_TRUE(InsideArea(c.click, at, c.width, c.height, c.screens));
        }
    }
}

TEST(TrayPopupPosition, LeavesTheClickWithoutScreensOrSize) {
    EXPECT_EQ(trayPopupPosition({1900, 1064}, 380, 196, {}), (PlacementPoint{1900, 1064}));
    EXPECT_EQ(trayPopupPosition({1900, 1064}, 0, 196, {kPanelBottom}), (PlacementPoint{1900, 1064}));
    EXPECT_EQ(trayPopupPosition({1900, 1064}, 380, -1, {kPanelBottom}), (PlacementPoint{1900, 1064}));
    const Screens sizeless{Monitor(0, 0, 0, 0, 0, 0, 0, 0)};
    EXPECT_EQ(trayPopupPosition({1900, 1064}, 380, 196, sizeless), (PlacementPoint{1900, 1064}));
}

TEST(TrayPopupPosition, AGrownPopupIsPlacedAgainAroundTheSameClick) {
    // The push popup placed above a bottom-right click at 216 high, then expired at 264.
    const Screens screens{kPanelBottom};
    const PlacementPoint click{1900, 1064};
    const PlacementPoint placed = trayPopupPosition(click, 300, 216, screens);
    EXPECT_EQ(placed, (PlacementPoint{1600, 832}));
    EXPECT_TRUE(InsideArea(click, placed, 300, 216, screens));
    EXPECT_FALSE(InsideArea(click, placed, 300, 264, screens));
    EXPECT_EQ(trayPopupPosition(click, 300, 264, screens), (PlacementPoint{1600, 784}));
    // At a top-left click the grown popup still fits at the click.
    EXPECT_EQ(trayPopupPosition({100, 100}, 300, 264, screens), (PlacementPoint{100, 100}));
    // Extreme coordinates do not overflow.
    const Screens far{Monitor(2147480000, 2147480000, 3000, 3000, 0, 0, 0, 0)};
    EXPECT_EQ(trayPopupPosition({2147482999, 2147482999}, 380, 196, far), (PlacementPoint{2147482619, 2147482803}));
}

}  // namespace
