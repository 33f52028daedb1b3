// The work area of the current desktop around a point, for the main and the
// settings window.
#pragma once

#include <optional>

#include "placement_types.h"

namespace Zorv {

// The first work area of the current desktop (the root window's
// _NET_CURRENT_DESKTOP and _GTK_WORKAREAS_D<n>) with a positive size that
// contains the point (physical pixels). Nothing under Wayland, without a
// display, without the properties, or when no area contains the point. Opens
// and closes a display connection of its own.
std::optional<WorkArea> settingsWorkAreaAt(int x, int y);

// Gives the screen the work area that settingsWorkAreaAt finds around its
// centre; leaves the screen as it is when there is none.
void addWorkAreaAtCentre(detail::PlacementScreen& screen);

}  // namespace Zorv
