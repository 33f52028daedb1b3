#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QString>

#include "app_mode.h"
#include "connection_status_data.h"
#include "window_component.h"
#include "wnd_tray_layout_bridge.h"

namespace Zorv::UI {

// The tray popup menu (WndTrayLayout.qml): what its controller sees of it. Created hidden, with
// its toolkit window.
class WndTrayLayout final : public Component<WndTrayLayoutBridge> {
    using Bridge = WndTrayLayoutBridge;

public:
    static std::shared_ptr<WndTrayLayout> create();

    // --- Properties -----------------------------------------------------------------------------
    ZORV_WND_TRAY_PROPERTIES(ZORV_FACADE_PROPERTY)

    // --- Callbacks (installing a handler replaces the previous one) ---------------------------
    ZORV_WND_TRAY_CALLBACKS(ZORV_FACADE_CALLBACK)

    // --- Functions ------------------------------------------------------------------------------
    // The connection's start and the present moment, milliseconds of one monotonic clock.
    void invoke_set_connection_time(qint64 start_ms, qint64 now_ms) {
        emit bridge().set_connection_time(start_ms, now_ms);
    }
    // Gives the keyboard focus to the menu, as a programmatic focus change.
    void invoke_focus_menu() { emit bridge().focus_menu(); }

private:
    WndTrayLayout();
};

}  // namespace Zorv::UI
