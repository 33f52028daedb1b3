// The work area of the current desktop around a point, for the main and the
// settings window.
#pragma once

#include <optional>

#include "placement_types.h"

namespace Zorv {

// The work area around the point (physical pixels): the first work area of
// the current desktop (the root window's _NET_CURRENT_DESKTOP and
// _GTK_WORKAREAS_D<n>) with a positive size that contains the point. Window
// managers that keep no such property leave it to the next sources: the
// desktop's _NET_WORKAREA rectangle on the monitor holding the point, else
// that monitor (XRandR, else the X screen). Nothing under Wayland, without a
// display, or when neither an area nor a monitor holds the point. Opens and
// closes a display connection of its own.
std::optional<WorkArea> settingsWorkAreaAt(int x, int y);

// Gives the screen the work area that settingsWorkAreaAt finds around its
// centre; leaves the screen as it is when there is none.
void addWorkAreaAtCentre(detail::PlacementScreen& screen);

}  // namespace Zorv
