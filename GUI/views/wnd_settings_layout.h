#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QList>
#include <QString>
#include <QStringList>

#include "app_mode.h"
#include "window_app.h"
#include "wnd_settings_layout_bridge.h"

namespace Zorv::UI {

// The settings window (WndSettingsLayout.qml): what its controller sees of it. Created hidden,
// with its toolkit window; show() and hide() keep every property, handler and element.
class WndSettingsLayout final : public WindowApp<WndSettingsLayoutBridge> {
    using Bridge = WndSettingsLayoutBridge;

public:
    static std::shared_ptr<WndSettingsLayout> create();

    // --- Properties -----------------------------------------------------------------------------
    ZORV_WND_SETTINGS_PROPERTIES(ZORV_FACADE_PROPERTY)
    using WindowApp::get_message_button_enabled;
    using WindowApp::set_message_button_enabled;
    using WindowApp::get_square_frame;
    using WindowApp::set_square_frame;

    // --- Callbacks (installing a handler replaces the previous one) ---------------------------
    void on_auth_method_selected(std::function<void(int)> handler) {
        on(&Bridge::auth_method_selected, std::move(handler));
    }
    void invoke_auth_method_selected(int method) { emit bridge().auth_method_selected(method); }
    void on_capture_clicked(std::function<void()> handler) {
        on(&Bridge::capture_clicked, std::move(handler));
    }
    void invoke_capture_clicked() { emit bridge().capture_clicked(); }
    void on_export_logs(std::function<void()> handler) {
        on(&Bridge::export_logs, std::move(handler));
    }
    void invoke_export_logs() { emit bridge().export_logs(); }
    void on_language_selected(std::function<void(int)> handler) {
        on(&Bridge::language_selected, std::move(handler));
    }
    void invoke_language_selected(int index) { emit bridge().language_selected(index); }
    // What the tunnel-group add field keeps of a typed text; without a handler, all of it.
    void on_limit_tunnel_group(std::function<QString(QString)> handler) {
        bridge().limit_tunnel_group_.set(std::move(handler));
    }
    QString invoke_limit_tunnel_group(const QString& text) {
        return bridge().limit_tunnel_group(text);
    }
    void on_local_settings_changed(std::function<void()> handler) {
        on(&Bridge::local_settings_changed, std::move(handler));
    }
    void invoke_local_settings_changed() { emit bridge().local_settings_changed(); }
    // The message box's action button closed it.
    void on_message_button_clicked(std::function<void()> handler) {
        on_message_dismissed(std::move(handler));
    }
    void invoke_message_button_clicked() { invoke_message_dismissed(); }
    using WindowApp::invoke_minimize_clicked;
    using WindowApp::on_minimize_clicked;
    void on_profile_renamed(std::function<void(QString)> handler) {
        on(&Bridge::profile_renamed, std::move(handler));
    }
    void invoke_profile_renamed(const QString& name) { emit bridge().profile_renamed(name); }
    void on_profile_selected(std::function<void(int)> handler) {
        on(&Bridge::profile_selected, std::move(handler));
    }
    void invoke_profile_selected(int index) { emit bridge().profile_selected(index); }
    void on_refresh_certificates(std::function<void()> handler) {
        on(&Bridge::refresh_certificates, std::move(handler));
    }
    void invoke_refresh_certificates() { emit bridge().refresh_certificates(); }
    void on_server_address_added(std::function<void(QString)> handler) {
        on(&Bridge::server_address_added, std::move(handler));
    }
    void invoke_server_address_added(const QString& address) {
        emit bridge().server_address_added(address);
    }
    void on_server_address_removed(std::function<void(int)> handler) {
        on(&Bridge::server_address_removed, std::move(handler));
    }
    void invoke_server_address_removed(int index) { emit bridge().server_address_removed(index); }
    void on_server_address_selected(std::function<void(int)> handler) {
        on(&Bridge::server_address_selected, std::move(handler));
    }
    void invoke_server_address_selected(int index) { emit bridge().server_address_selected(index); }
    void on_theme_selected(std::function<void(int)> handler) {
        on(&Bridge::theme_selected, std::move(handler));
    }
    void invoke_theme_selected(int index) { emit bridge().theme_selected(index); }
    void on_tunnel_group_added(std::function<void(QString)> handler) {
        on(&Bridge::tunnel_group_added, std::move(handler));
    }
    void invoke_tunnel_group_added(const QString& name) { emit bridge().tunnel_group_added(name); }
    void on_tunnel_group_removed(std::function<void(int)> handler) {
        on(&Bridge::tunnel_group_removed, std::move(handler));
    }
    void invoke_tunnel_group_removed(int index) { emit bridge().tunnel_group_removed(index); }
    void on_tunnel_group_selected(std::function<void(int)> handler) {
        on(&Bridge::tunnel_group_selected, std::move(handler));
    }
    void invoke_tunnel_group_selected(int index) { emit bridge().tunnel_group_selected(index); }

    // --- Functions ------------------------------------------------------------------------------
    // Dismisses the tooltip, then opens the message box with these contents; `button_enabled`
    // becomes message_button_enabled.
    void invoke_show_message_box(const QString& message, const QString& button_text,
                                 bool button_enabled, MessageBoxType::Value type,
                                 const QString& detail, const QString& title) {
        show_message_box(message, button_text, button_enabled, type, detail, title);
    }
    // Dismisses the tooltip, then opens a plain box with an enabled button; `diagnostic_text`
    // scrolls under the message and ends the copy text, `diagnostic_caption` stands above it.
    void invoke_show_diagnostic_message(const QString& message, const QString& diagnostic_text,
                                        const QString& diagnostic_caption,
                                        const QString& button_text, const QString& title) {
        show_diagnostic_message(message, diagnostic_text, diagnostic_caption, button_text, title);
    }
    // Closes the message box at once; message_button_clicked does not fire.
    void invoke_close_message_box() { close_message_box(); }

private:
    WndSettingsLayout();

    using Component<WndSettingsLayoutBridge>::assign;
};

}  // namespace Zorv::UI
