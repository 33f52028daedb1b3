/*
 * Opens X displays through a replaceable function pointer that starts out as XOpenDisplay.
 */
#include "placement_display.h"

#include <X11/Xlib.h>

namespace Zorv::detail {

namespace {
PlacementDisplayOpener opener = &XOpenDisplay;
}

Display* openPlacementDisplay() {
    return opener(nullptr);
}

PlacementDisplayOpener setPlacementDisplayOpener(PlacementDisplayOpener replacement) {
    const PlacementDisplayOpener previous = opener;
    // Null is never stored, so openPlacementDisplay() can call the pointer without a check.
    opener = replacement != nullptr ? replacement : &XOpenDisplay;
    return previous;
}

}  // namespace Zorv::detail
