// The work area around a point, from the values of the root window's
// _NET_CURRENT_DESKTOP and _GTK_WORKAREAS_D<n> properties, else from
// _NET_WORKAREA on the monitor holding the point, else that monitor. No X here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "placement_types.h"

namespace Zorv::detail {

// The current desktop: exactly one value, at most kMaxDesktop.
std::optional<unsigned long> currentDesktop(const std::vector<unsigned long>& values);

// "_GTK_WORKAREAS_D" followed by the desktop number in decimal.
std::string workAreasPropertyName(unsigned long desktop);

// The first rectangle (x, y, width, height, each a signed 32-bit number) with
// a positive size that contains the point; a rectangle's right and bottom
// edges lie outside it. Nothing when the values are empty or not a multiple
// of four.
std::optional<WorkArea> workAreaContaining(const std::vector<unsigned long>& values, int x, int y);

// The rectangle of `desktop` in a _NET_WORKAREA value (x, y, width, height,
// each a signed 32-bit number, one rectangle per desktop): nothing when the
// values are not whole rectangles, stop before that desktop, or give no
// positive size.
std::optional<WorkArea> desktopWorkArea(const std::vector<unsigned long>& values,
                                        unsigned long desktop);

// Where window managers give no per-monitor work areas: the desktop's
// rectangle of _NET_WORKAREA (`netAreas`, nothing read without a desktop) cut
// to the first monitor with a positive size holding the point, which spans
// every monitor; that monitor itself when the rectangle is missing or misses
// it. Without a monitor holding the point, the desktop's rectangle when it
// holds the point, else nothing.
std::optional<WorkArea> monitorWorkArea(const std::vector<unsigned long>& netAreas,
                                        std::optional<unsigned long> desktop,
                                        const std::vector<WorkArea>& monitors, int x, int y);

}  // namespace Zorv::detail
