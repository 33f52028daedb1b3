/*
 * Gathers the monitors and the scale over one display connection, then fills in the work area of
 * the first monitor once that connection is closed.
 */
#include "main_window_screens.h"

#include <X11/Xlib.h>

#include "active_monitors.h"
#include "placement_display.h"
#include "placement_parsers.h"
#include "placement_session.h"
#include "settings_work_area.h"

namespace Zorv::detail {

PlacementScreens mainWindowScreens() {
    PlacementScreens result;
    if (isWaylandSession())
        return result;
    Display* display = openPlacementDisplay();
    if (display == nullptr)
        return result;
    result.screens = monitorsOrScreen(display);
    if (const char* resources = XResourceManagerString(display))
        result.scale = xftScale(resources);
    // The resource string belongs to the display, so the scale is parsed before this close.
    XCloseDisplay(display);

    addWorkAreaAtCentre(result.screens.front());
    return result;
}

}  // namespace Zorv::detail
