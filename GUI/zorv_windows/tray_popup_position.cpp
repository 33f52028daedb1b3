#include "tray_popup_position.h"

#include <cstdint>
#include <optional>

namespace Zorv::detail {

namespace {

struct Area {
    int64_t x;
    int64_t y;
    int64_t width;
    int64_t height;
};

bool Holds(const PlacementScreen& screen, PlacementPoint point) {
    return int64_t(point.x) >= screen.x && int64_t(point.x) < int64_t(screen.x) + screen.width &&
           int64_t(point.y) >= screen.y && int64_t(point.y) < int64_t(screen.y) + screen.height;
}

// How far the point lies outside the screen, summed over both axes.
int64_t DistanceTo(const PlacementScreen& screen, PlacementPoint point) {
    const auto axis = [](int64_t at, int64_t start, int64_t length) -> int64_t {
        if (at < start)
            return start - at;
        const int64_t last = start + length - 1;
        return at > last ? at - last : 0;
    };
    return axis(point.x, screen.x, screen.width) + axis(point.y, screen.y, screen.height);
}

std::optional<Area> AreaFor(PlacementPoint click, const std::vector<PlacementScreen>& screens) {
    const PlacementScreen* chosen = nullptr;
    for (const PlacementScreen& screen : screens) {
        if (screen.width > 0 && screen.height > 0 && Holds(screen, click)) {
            chosen = &screen;
            break;
        }
    }
    if (chosen == nullptr) {
        for (const PlacementScreen& screen : screens) {
            if (screen.width > 0 && screen.height > 0 &&
                (chosen == nullptr || DistanceTo(screen, click) < DistanceTo(*chosen, click)))
                chosen = &screen;
        }
    }
    if (chosen == nullptr)
        return std::nullopt;
    if (chosen->workWidth > 0 && chosen->workHeight > 0)
        return Area{chosen->workX, chosen->workY, chosen->workWidth, chosen->workHeight};
    return Area{chosen->x, chosen->y, chosen->width, chosen->height};
}

// One axis: the click when the window fits after it, else before it, else
// clamped to the area (its start when the window is longer than the area).
int64_t Place(int64_t click, int64_t length, int64_t start, int64_t extent) {
    const int64_t end = start + extent;
    if (click >= start && click + length <= end)
        return click;
    if (click - length >= start && click <= end)
        return click - length;
    if (length >= extent)
        return start;
    if (click < start)
        return start;
    return click + length > end ? end - length : click;
}

}  // namespace

PlacementPoint trayPopupPosition(PlacementPoint click, int width, int height,
                                 const std::vector<PlacementScreen>& screens) {
    if (width < 1 || height < 1)
        return click;
    const std::optional<Area> area = AreaFor(click, screens);
    if (!area)
        return click;
    // Screens are 16-bit on the wire and the result lies inside one: it fits.
    return PlacementPoint{int32_t(Place(click.x, width, area->x, area->width)),
                          int32_t(Place(click.y, height, area->y, area->height))};
}

}  // namespace Zorv::detail
