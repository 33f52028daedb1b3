/*
 * Turns the XRandR monitor list into placement rectangles, falling back to the whole default
 * screen when that list comes out empty.
 */
#include "active_monitors.h"

#include <X11/Xlib.h>

#include "monitor_source.h"

namespace Zorv::detail {

std::vector<PlacementScreen> activeMonitors(Display* display) {
    std::vector<PlacementScreen> screens;
    const MonitorSource source = monitorSource();
    // Both functions are required, since a list fetched without its free function could not be
    // released.
    if (source.get == nullptr || source.free == nullptr)
        return screens;
    int count = 0;
    XRRMonitorInfo* monitors = source.get(display, DefaultRootWindow(display), True, &count);
    if (monitors == nullptr)
        return screens;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        if (monitor.width <= 0 || monitor.height <= 0)
            continue;
        const PlacementScreen screen{monitor.x, monitor.y, monitor.width, monitor.height};
        // Inserting in front puts the primary first whatever its index: A, B (primary), C becomes
        // B, A, C.
        if (monitor.primary)
            screens.insert(screens.begin(), screen);
        else
            screens.push_back(screen);
    }
    // The rectangles are copies, so the array can go before they are returned.
    source.free(monitors);
    return screens;
}

std::vector<PlacementScreen> monitorsOrScreen(Display* display) {
    std::vector<PlacementScreen> screens = activeMonitors(display);
    if (screens.empty()) {
        const int screen = DefaultScreen(display);
        screens.push_back(
            PlacementScreen{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    return screens;
}

}  // namespace Zorv::detail
