// What the placement of the main window works with: window positions,
// monitors with their work areas, and its fixed numbers. Everything is in
// physical pixels of the X screen, as the toolkit's physical window position
// and size are.
#pragma once

#include <cstdint>
#include <vector>

namespace Zorv {

// One rectangle of a work-area property of the root window.
struct WorkArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const WorkArea&) const = default;
};

}  // namespace Zorv

namespace Zorv::detail {

// A window position (its top-left corner).
struct PlacementPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PlacementPoint&) const = default;
};

// One monitor and the work area on it (all four work-area fields 0 when
// there is none).
struct PlacementScreen {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t workX = 0;
    int32_t workY = 0;
    int32_t workWidth = 0;
    int32_t workHeight = 0;
    bool operator==(const PlacementScreen&) const = default;
};

// The monitors, the primary one first, and the desktop's scale (1.0 when the
// X resources give no usable Xft.dpi).
struct PlacementScreens {
    std::vector<PlacementScreen> screens;
    float scale = 1.0f;
};

// The window's size in logical pixels while it has none yet (the view's
// preferred size).
inline constexpr int kDefaultWindowWidth = 440;
inline constexpr int kDefaultWindowHeight = 484;
// Xft.dpi values taken as the desktop's scale (dpi / kBaseDpi).
inline constexpr double kMinXftDpi = 48;
inline constexpr double kMaxXftDpi = 960;
inline constexpr double kBaseDpi = 96;
// The confirmation timer: its interval, the settling period after showing and
// the time it waits at most for the window to get a size.
inline constexpr int kPlacementTickMs = 16;
inline constexpr int64_t kPlacementSettleNs = 250'000'000;
inline constexpr int64_t kPlacementGiveUpNs = 500'000'000;
// A window off its target by this much on each axis is left where it is.
inline constexpr int kPlacementTolerance = 1;
// A requested position is kept when 1/kVisibleShareDivisor of the window's
// width and of its height lie on one monitor.
inline constexpr int kVisibleShareDivisor = 4;
// The longest CARDINAL property read, in values, and the highest desktop
// number whose work areas are read.
inline constexpr long kMaxCardinalValues = 256;
inline constexpr unsigned long kMaxDesktop = 255;

}  // namespace Zorv::detail
