// What the tray frontends (the tray extension's link and the fallback icon) ask
// of the application: set once by the application controller when it is made,
// read by the frontends on their own threads. A call that is not set does
// nothing (a frontend that runs before the controller exists).
#pragma once

#include <functional>
#include <memory>

namespace Zorv {
class UiLoop;
}

struct TrayCalls {
    // The event loop that tray work is posted to; null while there is none.
    std::function<std::shared_ptr<Zorv::UiLoop>()> uiLoop;
    std::function<void()> showMainWindow;
    std::function<void()> showSettingsWindow;
    // The tray menu at the physical position of the click.
    std::function<void(int x, int y)> showTrayMenu;
    // Where the tray icon was last clicked, for the prompts placed at the tray.
    std::function<void(int x, int y)> noteTrayClick;
    // Connects or disconnects, as asked from the tray.
    std::function<void(bool connect, bool fromTray)> setConnection;
};

void set_tray_calls(TrayCalls calls);
// A copy of the calls set.
TrayCalls tray_calls();
