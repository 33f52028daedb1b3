// The work area around a point, from the values of the root window's
// _NET_CURRENT_DESKTOP and _GTK_WORKAREAS_D<n> properties. No X here.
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

}  // namespace Zorv::detail
