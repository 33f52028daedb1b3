/*
 * Picks a work area for a point from plain property values and monitor rectangles, keeping no
 * state. Raw values are narrowed to signed 32-bit numbers, checked for whole groups of four, then
 * tested against the point or cut to a monitor. Malformed or unusable input gives nullopt, so a
 * caller can try the next source.
 */
#include "work_area_choice.h"

#include <algorithm>
#include <cstdint>

namespace Zorv::detail {

namespace {

// A format-32 property value: its low 32 bits, as a signed number.
int32_t Signed32(unsigned long value) {
    // Areas left of or above the origin are negative: 4294966016 becomes -1280.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// start <= point < start + length, without overflow.
bool Within(int point, int32_t start, int32_t length) {
    // With start 1920 and length 1920, points 1920 to 3839 are inside and 3840 is not.
    return int64_t{point} >= start && int64_t{point} < int64_t{start} + length;
}

bool Holds(const WorkArea& area, int x, int y) {
    return area.width > 0 && area.height > 0 && Within(x, area.x, area.width) &&
           Within(y, area.y, area.height);
}

// The overlap of two rectangles of positive size; nothing when they do not overlap.
std::optional<WorkArea> Overlap(const WorkArea& a, const WorkArea& b) {
    // Desktop (0, 32, 3840, 1048) and monitor (1920, 0, 1920, 1080) give left 1920, top 32, right
    // 3840 and bottom 1080, hence (1920, 32, 1920, 1048).
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    const int64_t bottom = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    if (right <= left || bottom <= top)
        return std::nullopt;
    // Inside b, whose edges are 32-bit numbers: each part fits.
    return WorkArea{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

}  // namespace

std::optional<unsigned long> currentDesktop(const std::vector<unsigned long>& values) {
    if (values.size() != 1 || values.front() > kMaxDesktop)
        return std::nullopt;
    return values.front();
}

std::string workAreasPropertyName(unsigned long desktop) {
    return "_GTK_WORKAREAS_D" + std::to_string(desktop);
}

std::optional<WorkArea> workAreaContaining(const std::vector<unsigned long>& values, int x, int y) {
    if (values.empty() || values.size() % 4 != 0)
        return std::nullopt;
    // Where rectangles overlap, the earlier one in the list wins.
    for (size_t i = 0; i < values.size(); i += 4) {
        const WorkArea area{Signed32(values[i]), Signed32(values[i + 1]), Signed32(values[i + 2]),
                            Signed32(values[i + 3])};
        if (Holds(area, x, y))
            return area;
    }
    return std::nullopt;
}

std::optional<WorkArea> desktopWorkArea(const std::vector<unsigned long>& values,
                                        unsigned long desktop) {
    // Comparing with the number of rectangles first keeps desktop * 4 from overflowing or running
    // past the end; an empty list fails here too, as 0 >= 0.
    if (values.size() % 4 != 0 || desktop >= values.size() / 4)
        return std::nullopt;
    // Eight values describe desktops 0 and 1; desktop 1 starts at index 4.
    const size_t i = desktop * 4;
    const WorkArea area{Signed32(values[i]), Signed32(values[i + 1]), Signed32(values[i + 2]),
                        Signed32(values[i + 3])};
    if (area.width <= 0 || area.height <= 0)
        return std::nullopt;
    return area;
}

std::optional<WorkArea> monitorWorkArea(const std::vector<unsigned long>& netAreas,
                                        std::optional<unsigned long> desktop,
                                        const std::vector<WorkArea>& monitors, int x, int y) {
    const std::optional<WorkArea> desktopArea =
        desktop ? desktopWorkArea(netAreas, *desktop) : std::nullopt;
    for (const WorkArea& monitor : monitors) {
        if (!Holds(monitor, x, y))
            continue;
        if (desktopArea)
            if (const std::optional<WorkArea> overlap = Overlap(*desktopArea, monitor))
                return overlap;
        // The first monitor holding the point decides, and later ones are not tried.
        return monitor;
    }
    // Reached only when no monitor holds the point.
    if (desktopArea && Holds(*desktopArea, x, y))
        return desktopArea;
    return std::nullopt;
}

}  // namespace Zorv::detail
