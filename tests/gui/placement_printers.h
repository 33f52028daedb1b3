// Readable failure messages for the placement's types.
#pragma once

#include <ostream>

#include "zorv_windows/placement_types.h"

namespace Zorv {

inline void PrintTo(const WorkArea& area, std::ostream* out) {
    *out << "{" << area.x << ", " << area.y << ", " << area.width << " x " << area.height << "}";
}

}  // namespace Zorv

namespace Zorv::detail {

inline void PrintTo(const PlacementPoint& point, std::ostream* out) {
    *out << "(" << point.x << ", " << point.y << ")";
}

inline void PrintTo(const PlacementScreen& screen, std::ostream* out) {
    *out << "{" << screen.x << ", " << screen.y << ", " << screen.width << " x " << screen.height
         << ", work " << screen.workX << ", " << screen.workY << ", " << screen.workWidth << " x "
         << screen.workHeight << "}";
}

}  // namespace Zorv::detail
