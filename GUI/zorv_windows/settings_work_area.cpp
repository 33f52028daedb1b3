/*
 * Looks for the work area around a point in sources of falling precision, all read over one X
 * connection opened for the call. The current desktop's own areas come first; failing those,
 * _NET_WORKAREA and the monitor rectangles are collected and detail::monitorWorkArea decides.
 */
#include "settings_work_area.h"

#include <X11/Xlib.h>

#include "active_monitors.h"
#include "placement_display.h"
#include "placement_session.h"
#include "settings_cardinals.h"
#include "work_area_choice.h"

namespace Zorv {

std::optional<WorkArea> settingsWorkAreaAt(int x, int y) {
    if (detail::isWaylandSession())
        return std::nullopt;
    Display* display = detail::openPlacementDisplay();
    if (display == nullptr)
        return std::nullopt;
    const std::optional<unsigned long> desktop =
        detail::currentDesktop(settingsCardinals(display, "_NET_CURRENT_DESKTOP"));
    if (desktop) {
        const std::vector<unsigned long> areas =
            settingsCardinals(display, detail::workAreasPropertyName(*desktop).c_str());
        // The result is a value, not a view into the display's data, so it stays usable after the
        // close. Each return past the opening has to close the connection.
        if (const std::optional<WorkArea> area = detail::workAreaContaining(areas, x, y)) {
            XCloseDisplay(display);
            return area;
        }
    }
    // _NET_WORKAREA lists one rectangle per desktop, so without a desktop number it cannot be
    // indexed and the list stays empty.
    const std::vector<unsigned long> netAreas =
        desktop ? settingsCardinals(display, "_NET_WORKAREA") : std::vector<unsigned long>{};
    std::vector<WorkArea> monitors;
    for (const detail::PlacementScreen& screen : detail::monitorsOrScreen(display))
        monitors.push_back(WorkArea{screen.x, screen.y, screen.width, screen.height});
    XCloseDisplay(display);
    return detail::monitorWorkArea(netAreas, desktop, monitors, x, y);
}

// A screen at x 1920 that is 2560 wide is probed at 1920 + 1280 = 3200. Each call opens its own
// display connection.
void addWorkAreaAtCentre(detail::PlacementScreen& screen) {
    // Monitor rectangles are 16-bit on the wire: the centre fits an int.
    if (const std::optional<WorkArea> area =
            settingsWorkAreaAt(screen.x + screen.width / 2, screen.y + screen.height / 2)) {
        screen.workX = area->x;
        screen.workY = area->y;
        screen.workWidth = area->width;
        screen.workHeight = area->height;
    }
}

}  // namespace Zorv
