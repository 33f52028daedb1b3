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
    AppMode::Value get_app_mode() const { return bridge().app_mode_; }
    void set_app_mode(AppMode::Value mode) {
        assign(&Bridge::app_mode_, mode, &Bridge::app_mode_changed);
    }
    ConnectionStatus::Value get_status() const { return bridge().status_; }
    void set_status(ConnectionStatus::Value status) { assign(&Bridge::status_, status, &Bridge::status_changed); }
    ConnectionStatusData get_status_info() const { return bridge().status_info_; }
    void set_status_info(const ConnectionStatusData& info) {
        assign(&Bridge::status_info_, info, &Bridge::status_info_changed);
    }
    QString get_profile_name() const { return bridge().profile_name_; }
    void set_profile_name(const QString& name) {
        assign(&Bridge::profile_name_, name, &Bridge::profile_name_changed);
    }
    QString get_tunnel_group() const { return bridge().tunnel_group_; }
    void set_tunnel_group(const QString& group) {
        assign(&Bridge::tunnel_group_, group, &Bridge::tunnel_group_changed);
    }
    bool get_square_frame() const { return bridge().square_frame_; }
    void set_square_frame(bool square) {
        assign(&Bridge::square_frame_, square, &Bridge::square_frame_changed);
    }
    bool get_tray_position_ready() const { return bridge().tray_position_ready_; }
    void set_tray_position_ready(bool ready) {
        assign(&Bridge::tray_position_ready_, ready, &Bridge::tray_position_ready_changed);
    }
    bool get_native_activation_ready() const { return bridge().native_activation_ready_; }
    void set_native_activation_ready(bool ready) {
        assign(&Bridge::native_activation_ready_, ready, &Bridge::native_activation_ready_changed);
    }
    qreal get_tray_popup_width() const { return bridge().tray_popup_width(); }
    qreal get_tray_popup_height() const { return bridge().tray_popup_height(); }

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
