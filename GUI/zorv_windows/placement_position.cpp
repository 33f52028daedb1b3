/*
 * Picks the top-left corner of the main window from its size, a list of screens and an optional
 * requested position. chooseMainWindowPosition() tests a request with keepsRequestedPosition(),
 * which looks at all the screens, and falls back to centeredMainWindowPosition(), which uses only
 * the first. The arithmetic runs in 64 bits, and the centred point is narrowed once, at the end.
 */
#include "placement_position.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Zorv::detail {

namespace {

// Sums of coordinates and sizes taken from root-window properties do not fit
// 32 bits; they are worked out in 64 and brought back into range at the end.
int32_t Saturated(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int64_t CentredStart(int32_t start, int32_t length, int window) {
    // Lies before the screen's start when the window is longer than the screen: a length of 300 at
    // 0 with a window of 400 gives -50.
    return int64_t{start} + (int64_t{length} - window) / 2;
}

// `position` moved into work .. max(work, work + workLength - window).
int64_t ClampedInto(int64_t position, int32_t work, int32_t workLength, int window) {
    // Without the max, a window longer than the work area would put the upper bound below the
    // lower one, which std::clamp does not allow. Work area 0 with length 300 and window 400 makes
    // both bounds 0.
    const int64_t upper = std::max<int64_t>(work, int64_t{work} + workLength - window);
    return std::clamp<int64_t>(position, work, upper);
}

// The length of [start, start + length) inside [other, other + otherLength).
int64_t Overlap(int64_t start, int64_t length, int64_t other, int64_t otherLength) {
    // Zero or negative when the two ranges do not meet.
    return std::min(start + length, other + otherLength) - std::max(start, other);
}

}  // namespace

std::optional<PlacementPoint> centeredMainWindowPosition(
    int width, int height, const std::vector<PlacementScreen>& screens) {
    if (screens.empty() || width < 1 || height < 1)
        return std::nullopt;
    const PlacementScreen& screen = screens.front();
    if (screen.width <= 0 || screen.height <= 0)
        return std::nullopt;
    int64_t x = CentredStart(screen.x, screen.width, width);
    int64_t y = CentredStart(screen.y, screen.height, height);
    if (screen.workWidth > 0 && screen.workHeight > 0) {
        x = ClampedInto(x, screen.workX, screen.workWidth, width);
        y = ClampedInto(y, screen.workY, screen.workHeight, height);
    }
    return PlacementPoint{Saturated(x), Saturated(y)};
}

bool keepsRequestedPosition(PlacementPoint requested, int width, int height,
                            const std::vector<PlacementScreen>& screens) {
    return std::any_of(screens.begin(), screens.end(), [&](const PlacementScreen& screen) {
        const int64_t across = Overlap(requested.x, width, screen.x, screen.width);
        const int64_t down = Overlap(requested.y, height, screen.y, screen.height);
        // Each screen is judged alone; shares on two monitors are not added up. Multiplying avoids
        // rounding the quarter: for a width of 442, 110 pixels give 440 and fall short, while 111
        // give 444 and pass. The tests for > 0 matter for a size of 0, where an overlap of 0 would
        // otherwise pass.
        return across > 0 && down > 0 && kVisibleShareDivisor * across >= width &&
               kVisibleShareDivisor * down >= height;
    });
}

std::optional<PlacementPoint> chooseMainWindowPosition(
    int width, int height, std::optional<PlacementPoint> requested,
    const std::vector<PlacementScreen>& screens) {
    if (!requested)
        return centeredMainWindowPosition(width, height, screens);
    if (screens.empty() || width <= 0 || height <= 0)
        return requested;
    if (keepsRequestedPosition(*requested, width, height, screens))
        return requested;
    // The size and the list were checked above, so no result here means that the first screen has
    // no size.
    if (std::optional<PlacementPoint> centred = centeredMainWindowPosition(width, height, screens))
        return centred;
    return requested;
}

int lengthAtScale(int logical, float scale) {
    // For example, 5 at scale 1.5 is 7.5 and becomes 8.
    return static_cast<int>(std::lround(static_cast<double>(logical) * static_cast<double>(scale)));
}

}  // namespace Zorv::detail
