// The monitors and the scale of the X desktop, as the main window's
// placement sees them.
#pragma once

#include "placement_types.h"

namespace Zorv::detail {

// The active monitors with a size, the primary one first, else one screen of
// the X screen's size; the first screen carries the work area around its
// centre. The scale comes from Xft.dpi. No screens and scale 1.0 under
// Wayland or without a display. Opens and closes a display connection of its
// own, then another for the work area.
PlacementScreens mainWindowScreens();

}  // namespace Zorv::detail
