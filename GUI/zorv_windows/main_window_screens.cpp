#include "main_window_screens.h"

#include <X11/Xlib.h>

#include "monitor_source.h"
#include "placement_display.h"
#include "placement_parsers.h"
#include "placement_session.h"
#include "settings_work_area.h"

namespace Zorv::detail {

namespace {

std::vector<PlacementScreen> ActiveMonitors(Display* display) {
    std::vector<PlacementScreen> screens;
    const MonitorSource source = monitorSource();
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
        if (monitor.primary)
            screens.insert(screens.begin(), screen);
        else
            screens.push_back(screen);
    }
    source.free(monitors);
    return screens;
}

}  // namespace

PlacementScreens mainWindowScreens() {
    PlacementScreens result;
    if (isWaylandSession())
        return result;
    Display* display = openPlacementDisplay();
    if (display == nullptr)
        return result;
    result.screens = ActiveMonitors(display);
    if (result.screens.empty()) {
        const int screen = DefaultScreen(display);
        result.screens.push_back(
            PlacementScreen{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    if (const char* resources = XResourceManagerString(display))
        result.scale = xftScale(resources);
    XCloseDisplay(display);

    addWorkAreaAtCentre(result.screens.front());
    return result;
}

}  // namespace Zorv::detail
