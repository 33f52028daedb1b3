// Where the main window goes on a list of monitors: centred on the primary
// one inside its work area, or kept where it was asked to be while enough of
// it stays on a monitor. No X and no toolkit here.
#pragma once

#include <optional>
#include <vector>

#include "placement_types.h"

namespace Zorv::detail {

// The window of `width` x `height` centred on the first screen and moved into
// that screen's work area when it has one (a window larger than the work area
// sits at its left or top edge). Nothing without screens, for a size below 1
// or for a first screen without a size.
std::optional<PlacementPoint> centeredMainWindowPosition(
    int width, int height, const std::vector<PlacementScreen>& screens);

// Whether a quarter of the window's width and a quarter of its height at
// `requested` lie on one of the screens.
bool keepsRequestedPosition(PlacementPoint requested, int width, int height,
                            const std::vector<PlacementScreen>& screens);

// The position for a window of `width` x `height`: without a request the
// centred one; with one, the request while enough of the window stays on a
// screen, else the centred position (the request when there is none). No
// screens or no size leave the request as it is.
std::optional<PlacementPoint> chooseMainWindowPosition(int width, int height,
                                                       std::optional<PlacementPoint> requested,
                                                       const std::vector<PlacementScreen>& screens);

// A logical length at the desktop's scale, rounded to the nearest pixel
// (halves away from zero).
int lengthAtScale(int logical, float scale);

}  // namespace Zorv::detail
