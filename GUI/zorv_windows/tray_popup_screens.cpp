#include "tray_popup_screens.h"

#include "main_window_screens.h"
#include "settings_work_area.h"

namespace Zorv::detail {

PlacementScreens trayPopupScreens() {
    PlacementScreens result = mainWindowScreens();
    // The first screen has its work area already.
    for (size_t i = 1; i < result.screens.size(); ++i)
        addWorkAreaAtCentre(result.screens[i]);
    return result;
}

}  // namespace Zorv::detail
