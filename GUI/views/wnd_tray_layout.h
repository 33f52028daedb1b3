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
    void on_close_requested(std::function<void()> handler) {
        on(&Bridge::close_requested, std::move(handler));
    }
    void invoke_close_requested() { emit bridge().close_requested(); }
    void on_connect_clicked(std::function<void()> handler) {
        on(&Bridge::connect_clicked, std::move(handler));
    }
    void invoke_connect_clicked() { emit bridge().connect_clicked(); }
    void on_deactivation_requested(std::function<void()> handler) {
        on(&Bridge::deactivation_requested, std::move(handler));
    }
    void invoke_deactivation_requested() { emit bridge().deactivation_requested(); }
    void on_exit_requested(std::function<void()> handler) {
        on(&Bridge::exit_requested, std::move(handler));
    }
    void invoke_exit_requested() { emit bridge().exit_requested(); }
    void on_open_requested(std::function<void()> handler) {
        on(&Bridge::open_requested, std::move(handler));
    }
    void invoke_open_requested() { emit bridge().open_requested(); }
    void on_request_connection_time(std::function<void()> handler) {
        on(&Bridge::request_connection_time, std::move(handler));
    }
    void invoke_request_connection_time() { emit bridge().request_connection_time(); }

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
