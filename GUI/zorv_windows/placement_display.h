// The X display connections of the placement: each reader opens the default
// display, reads and closes it again. Tests count and refuse the openings.
#pragma once

typedef struct _XDisplay Display;

namespace Zorv::detail {

// Opens the default X display (the one DISPLAY names); nullptr on failure.
Display* openPlacementDisplay();

// Replaces the opener (XOpenDisplay), which is called with a null name;
// returns the previous one. nullptr restores XOpenDisplay. UI thread only.
using PlacementDisplayOpener = Display* (*)(const char* name);
PlacementDisplayOpener setPlacementDisplayOpener(PlacementDisplayOpener opener);

}  // namespace Zorv::detail
