#include "tooltip_placement.h"

#include <algorithm>

namespace Zorv::UI {

TooltipGeometry TooltipPlacement::compute(double window_width, double window_height,
                                          double anchor_x, double anchor_top, double anchor_bottom,
                                          double width, double height) {
    TooltipGeometry g;
    g.max_text_width = window_width - 40 >= 320 ? 320 : std::max(window_width - 40, 1.0);
    g.above = anchor_bottom + 4 + height > window_height && anchor_top >= height + 4;
    // The outer max: in a window too narrow for both margins the left one wins.
    g.x = std::max(8.0, std::min(window_width - width - 8, anchor_x + 20 - width));
    g.y = std::max(0.0, std::min(window_height - height,
                                 g.above ? anchor_top - height - 4 : anchor_bottom + 4));
    g.arrow_x = std::max(16.0, std::min(width - 16, anchor_x - 1 - g.x));
    return g;
}

}  // namespace Zorv::UI
