// Where a popup shown at the tray click goes when no tray extension places
// it: at the click while it fits inside the work area of the monitor that
// holds the click, otherwise moved inside that work area, the way desktop
// popups open away from a panel. No X and no toolkit here.
#pragma once

#include <vector>

#include "placement_types.h"

namespace Zorv::detail {

// The popup's top-left corner for a window of `width` x `height` (physical
// pixels) opened at `click`. The area is the work area of the first screen
// holding the click (the nearest screen when none does), or that screen itself
// when it has no work area. On each axis the click is kept when the window
// fits after it; else the window opens before the click (above it, left of
// it) when it fits there; else it is clamped to the area's edges, to its
// top-left edge when it is larger than the area. Without screens, or for a
// size below 1, the click as it is.
PlacementPoint trayPopupPosition(PlacementPoint click, int width, int height,
                                 const std::vector<PlacementScreen>& screens);

}  // namespace Zorv::detail
