// Where the settings window opens over the work area around its anchor: pure arithmetic, the
// window's natural size in logical pixels, everything else in physical pixels.
#pragma once

#include <cstdint>

#include "placement_types.h"

namespace Zorv {

struct SettingsPlacement {
    // Most height the form may take, in logical pixels; 0 = no limit.
    double availableHeight = 0;
    // False (a scale of 0 or below): neither size nor position is set.
    bool place = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// Width ceil(naturalWidth × scale), height ceil(naturalHeight × scale) limited to the area's
// height (the form then scrolls inside availableHeight = area height / scale), centred on the
// area with the halves truncated toward zero; a window wider than the area starts left of it.
SettingsPlacement PlaceSettingsWindow(double scale, const WorkArea& area, double naturalWidth,
                                      double naturalHeight);

}  // namespace Zorv
