#include "tray_popup_screens.h"

#include <optional>

#include "main_window_screens.h"
#include "settings_work_area.h"

namespace Zorv::detail {

PlacementScreens trayPopupScreens() {
    PlacementScreens result = mainWindowScreens();
    // The first screen has its work area already.
    for (size_t i = 1; i < result.screens.size(); ++i) {
        PlacementScreen& screen = result.screens[i];
        if (const std::optional<WorkArea> area =
                settingsWorkAreaAt(screen.x + screen.width / 2, screen.y + screen.height / 2)) {
            screen.workX = area->x;
            screen.workY = area->y;
            screen.workWidth = area->width;
            screen.workHeight = area->height;
        }
    }
    return result;
}

}  // namespace Zorv::detail
