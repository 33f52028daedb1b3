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
    AppMode::Value get_app_mode() const { return bridge().app_mode_; }
    void set_app_mode(AppMode::Value mode) {
        assign(&Bridge::app_mode_, mode, &Bridge::app_mode_changed);
    }
    TwoFactorMethod::Value get_auth_method() const { return bridge().auth_method_; }
    void set_auth_method(TwoFactorMethod::Value method) {
        assign(&Bridge::auth_method_, method, &Bridge::auth_method_changed);
    }
    qreal get_available_height() const { return bridge().available_height_; }
    void set_available_height(qreal height) {
        assign(&Bridge::available_height_, height, &Bridge::available_height_changed);
    }
    bool get_capture_available() const { return bridge().capture_available_; }
    void set_capture_available(bool available) {
        assign(&Bridge::capture_available_, available, &Bridge::capture_available_changed);
    }
    bool get_capture_running() const { return bridge().capture_running_; }
    void set_capture_running(bool running) {
        assign(&Bridge::capture_running_, running, &Bridge::capture_running_changed);
    }
    QString get_certificate_tooltip() const { return bridge().certificate_tooltip_; }
    void set_certificate_tooltip(const QString& text) {
        assign(&Bridge::certificate_tooltip_, text, &Bridge::certificate_tooltip_changed);
    }
    bool get_connection_active() const { return bridge().connection_active_; }
    void set_connection_active(bool active) {
        assign(&Bridge::connection_active_, active, &Bridge::connection_active_changed);
    }
    bool get_connection_editable() const { return bridge().connection_editable_; }
    void set_connection_editable(bool editable) {
        assign(&Bridge::connection_editable_, editable, &Bridge::connection_editable_changed);
    }
    bool get_enabled() const { return bridge().enabled_; }
    void set_enabled(bool enabled) { assign(&Bridge::enabled_, enabled, &Bridge::enabled_changed); }
    bool get_flush_dns() const { return bridge().flush_dns_; }
    void set_flush_dns(bool flush) {
        assign(&Bridge::flush_dns_, flush, &Bridge::flush_dns_changed);
    }
    int get_language_index() const { return bridge().language_index_; }
    void set_language_index(int index) {
        assign(&Bridge::language_index_, index, &Bridge::language_index_changed);
    }
    bool get_local_settings_busy() const { return bridge().local_settings_busy_; }
    void set_local_settings_busy(bool busy) {
        assign(&Bridge::local_settings_busy_, busy, &Bridge::local_settings_busy_changed);
    }
    bool get_local_settings_loaded() const { return bridge().local_settings_loaded_; }
    void set_local_settings_loaded(bool loaded) {
        assign(&Bridge::local_settings_loaded_, loaded, &Bridge::local_settings_loaded_changed);
    }
    QString get_mac_address() const { return bridge().mac_address_; }
    void set_mac_address(const QString& address) {
        assign(&Bridge::mac_address_, address, &Bridge::mac_address_changed);
    }
    QString get_message() const { return bridge().message_; }
    void set_message(const QString& message) {
        assign(&Bridge::message_, message, &Bridge::message_changed);
    }
    using WindowApp::get_message_button_enabled;
    using WindowApp::set_message_button_enabled;
    qreal get_natural_height() const { return bridge().natural_height_; }
    qreal get_natural_width() const { return bridge().natural_width(); }
    int get_profile_index() const { return bridge().profile_index_; }
    void set_profile_index(int index) {
        assign(&Bridge::profile_index_, index, &Bridge::profile_index_changed);
    }
    QStringList get_profiles() const { return bridge().profiles_; }
    void set_profiles(const QStringList& profiles) {
        assign(&Bridge::profiles_, profiles, &Bridge::profiles_changed);
    }
    QList<bool> get_profiles_valid() const { return bridge().profiles_valid_; }
    void set_profiles_valid(const QList<bool>& valid) {
        assign(&Bridge::profiles_valid_, valid, &Bridge::profiles_valid_changed);
    }
    bool get_restart_adapters() const { return bridge().restart_adapters_; }
    void set_restart_adapters(bool restart) {
        assign(&Bridge::restart_adapters_, restart, &Bridge::restart_adapters_changed);
    }
    int get_server_address_index() const { return bridge().server_address_index_; }
    void set_server_address_index(int index) {
        assign(&Bridge::server_address_index_, index, &Bridge::server_address_index_changed);
    }
    QString get_server_address_problem() const { return bridge().server_address_problem_; }
    void set_server_address_problem(const QString& text) {
        assign(&Bridge::server_address_problem_, text, &Bridge::server_address_problem_changed);
    }
    QString get_server_address_note() const { return bridge().server_address_note_; }
    void set_server_address_note(const QString& text) {
        assign(&Bridge::server_address_note_, text, &Bridge::server_address_note_changed);
    }
    bool get_server_address_pending() const { return bridge().server_address_pending_; }
    void set_server_address_pending(bool pending) {
        assign(&Bridge::server_address_pending_, pending, &Bridge::server_address_pending_changed);
    }
    QStringList get_server_addresses() const { return bridge().server_addresses_; }
    void set_server_addresses(const QStringList& addresses) {
        assign(&Bridge::server_addresses_, addresses, &Bridge::server_addresses_changed);
    }
    using WindowApp::get_square_frame;
    using WindowApp::set_square_frame;
    int get_theme_index() const { return bridge().theme_index_; }
    void set_theme_index(int index) {
        assign(&Bridge::theme_index_, index, &Bridge::theme_index_changed);
    }
    int get_tunnel_group_index() const { return bridge().tunnel_group_index_; }
    void set_tunnel_group_index(int index) {
        assign(&Bridge::tunnel_group_index_, index, &Bridge::tunnel_group_index_changed);
    }
    QStringList get_tunnel_groups() const { return bridge().tunnel_groups_; }
    void set_tunnel_groups(const QStringList& groups) {
        assign(&Bridge::tunnel_groups_, groups, &Bridge::tunnel_groups_changed);
    }
    QString get_version_text() const { return bridge().version_text_; }
    void set_version_text(const QString& text) {
        assign(&Bridge::version_text_, text, &Bridge::version_text_changed);
    }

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
