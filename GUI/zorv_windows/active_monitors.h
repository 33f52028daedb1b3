// The monitors of an open X display, for the placement of the windows.
#pragma once

#include <vector>

#include "placement_types.h"

typedef struct _XDisplay Display;

namespace Zorv::detail {

// The active monitors with a positive size (XRRGetMonitors of the default
// screen's root window), the primary one first, without work areas; empty
// when XRandR or its functions are missing or it lists none.
std::vector<PlacementScreen> activeMonitors(Display* display);

// activeMonitors, else one screen of the default X screen's size at 0, 0.
std::vector<PlacementScreen> monitorsOrScreen(Display* display);

}  // namespace Zorv::detail
