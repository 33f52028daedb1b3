/*
 * Scales the natural size to physical pixels, limits the height to the work area and centres the
 * result.
 */
#include "zorv_windows/settings_placement.h"

#include <algorithm>
#include <cmath>

namespace Zorv {

namespace {

// Rounds up so that no fraction of a pixel is cut off. The negated test also sends NaN to 0, and
// the cap avoids an out-of-range cast.
int32_t CeilToPixels(double value) {
    const double up = std::ceil(value);
    if (!(up > 0))
        return 0;
    return up >= double(INT32_MAX) ? INT32_MAX : int32_t(up);
}

}  // namespace

SettingsPlacement PlaceSettingsWindow(double scale, const WorkArea& area, double naturalWidth,
                                      double naturalHeight) {
    SettingsPlacement placement;
    if (!(scale > 0))
        return placement;
    if (naturalHeight * scale > double(area.height))
        placement.availableHeight = double(area.height) / scale;
    placement.place = true;
    placement.width = CeilToPixels(naturalWidth * scale);
    placement.height = std::min(CeilToPixels(naturalHeight * scale), std::max<int32_t>(area.height, 0));
    // Computed in 64 bits so the sums cannot overflow. A window 1201 wide over an area 1000 wide
    // at 0 gives -201 / 2 = -100.
    placement.x = int32_t(int64_t(area.x) + (int64_t(area.width) - placement.width) / 2);
    placement.y = int32_t(int64_t(area.y) + (int64_t(area.height) - placement.height) / 2);
    return placement;
}

}  // namespace Zorv
