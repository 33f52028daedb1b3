// The monitors with the work area on each, for the popups shown at the tray
// click.
#pragma once

#include "placement_types.h"

namespace Zorv::detail {

// The main window's screens (mainWindowScreens) with every monitor's work
// area: the work area of the current desktop around the monitor's centre, none
// where there is no such area. No screens under Wayland or without a display.
PlacementScreens trayPopupScreens();

}  // namespace Zorv::detail
