// The settings window's view as its controller sees it: the properties (get_/set_), callbacks
// (on_/invoke_), functions and window operations of WndSettingsLayout, in plain C++ types (texts
// UTF-8), so that the controller builds and runs without the toolkit. The toolkit's facade is
// adapted to it in the window layer; the tests record through a fake. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Zorv {

// The toolkit window of the settings view; sizes and positions in physical pixels.
class SettingsToolkitWindow {
public:
    virtual ~SettingsToolkitWindow() = default;
    virtual bool isVisible() = 0;
    // Tells the window that the pointer has left it.
    virtual void dispatchPointerExit() = 0;
    virtual void setPhysicalSize(int width, int height) = 0;
    virtual void setPhysicalPosition(int x, int y) = 0;
    // Leaves the minimised state.
    virtual void unminimize() = 0;
    virtual void raise() = 0;
};

// The view's app mode (the markup's AppMode) in plain C++: the certificate
// profiles' chooser, the one the client uses.
inline constexpr int kSettingsAppModeCertificate = 0;

class SettingsView {
public:
    using Action = std::function<void()>;
    using IntAction = std::function<void(int)>;
    using TextAction = std::function<void(std::string)>;
    using TextFilter = std::function<std::string(std::string)>;

    virtual ~SettingsView() = default;

    // --- Properties (app_mode and the message box kind are the enumerations' values) ----------
    virtual int get_app_mode() = 0;
    virtual void set_app_mode(int mode) = 0;
    virtual int get_auth_method() = 0;
    virtual void set_auth_method(int method) = 0;
    virtual double get_available_height() = 0;
    virtual void set_available_height(double height) = 0;
    virtual bool get_capture_available() = 0;
    virtual void set_capture_available(bool available) = 0;
    virtual bool get_capture_running() = 0;
    virtual void set_capture_running(bool running) = 0;
    virtual std::string get_certificate_tooltip() = 0;
    virtual void set_certificate_tooltip(const std::string& text) = 0;
    virtual bool get_connection_active() = 0;
    virtual void set_connection_active(bool active) = 0;
    virtual bool get_connection_editable() = 0;
    virtual void set_connection_editable(bool editable) = 0;
    virtual bool get_enabled() = 0;
    virtual void set_enabled(bool enabled) = 0;
    virtual bool get_flush_dns() = 0;
    virtual void set_flush_dns(bool flush) = 0;
    virtual int get_language_index() = 0;
    virtual void set_language_index(int index) = 0;
    virtual bool get_local_settings_busy() = 0;
    virtual void set_local_settings_busy(bool busy) = 0;
    virtual bool get_local_settings_loaded() = 0;
    virtual void set_local_settings_loaded(bool loaded) = 0;
    virtual std::string get_mac_address() = 0;
    virtual void set_mac_address(const std::string& address) = 0;
    virtual std::string get_message() = 0;
    virtual void set_message(const std::string& message) = 0;
    virtual bool get_message_button_enabled() = 0;
    virtual void set_message_button_enabled(bool enabled) = 0;
    virtual double get_natural_height() = 0;
    virtual double get_natural_width() = 0;
    virtual int get_profile_index() = 0;
    virtual void set_profile_index(int index) = 0;
    virtual std::vector<std::string> get_profiles() = 0;
    virtual void set_profiles(const std::vector<std::string>& rows) = 0;
    virtual std::vector<bool> get_profiles_valid() = 0;
    virtual void set_profiles_valid(const std::vector<bool>& valid) = 0;
    virtual bool get_restart_adapters() = 0;
    virtual void set_restart_adapters(bool restart) = 0;
    virtual int get_server_address_index() = 0;
    virtual void set_server_address_index(int index) = 0;
    virtual std::string get_server_address_problem() = 0;
    virtual void set_server_address_problem(const std::string& text) = 0;
    virtual std::string get_server_address_note() = 0;
    virtual void set_server_address_note(const std::string& text) = 0;
    virtual bool get_server_address_pending() = 0;
    virtual void set_server_address_pending(bool pending) = 0;
    virtual std::vector<std::string> get_server_addresses() = 0;
    virtual void set_server_addresses(const std::vector<std::string>& rows) = 0;
    virtual bool get_square_frame() = 0;
    virtual void set_square_frame(bool square) = 0;
    virtual int get_theme_index() = 0;
    virtual void set_theme_index(int index) = 0;
    virtual int get_tunnel_group_index() = 0;
    virtual void set_tunnel_group_index(int index) = 0;
    virtual std::vector<std::string> get_tunnel_groups() = 0;
    virtual void set_tunnel_groups(const std::vector<std::string>& rows) = 0;
    virtual std::string get_version_text() = 0;
    virtual void set_version_text(const std::string& text) = 0;

    // --- Callbacks (installing a handler replaces the previous one) ----------------------------
    virtual void on_auth_method_selected(IntAction handler) = 0;
    virtual void invoke_auth_method_selected(int method) = 0;
    virtual void on_capture_clicked(Action handler) = 0;
    virtual void invoke_capture_clicked() = 0;
    virtual void on_export_logs(Action handler) = 0;
    virtual void invoke_export_logs() = 0;
    virtual void on_language_selected(IntAction handler) = 0;
    virtual void invoke_language_selected(int index) = 0;
    virtual void on_limit_tunnel_group(TextFilter handler) = 0;
    virtual std::string invoke_limit_tunnel_group(const std::string& text) = 0;
    virtual void on_local_settings_changed(Action handler) = 0;
    virtual void invoke_local_settings_changed() = 0;
    virtual void on_message_button_clicked(Action handler) = 0;
    virtual void invoke_message_button_clicked() = 0;
    virtual void on_minimize_clicked(Action handler) = 0;
    virtual void invoke_minimize_clicked() = 0;
    virtual void on_profile_renamed(TextAction handler) = 0;
    virtual void invoke_profile_renamed(const std::string& name) = 0;
    virtual void on_profile_selected(IntAction handler) = 0;
    virtual void invoke_profile_selected(int row) = 0;
    virtual void on_refresh_certificates(Action handler) = 0;
    virtual void invoke_refresh_certificates() = 0;
    virtual void on_server_address_added(TextAction handler) = 0;
    virtual void invoke_server_address_added(const std::string& text) = 0;
    virtual void on_server_address_removed(IntAction handler) = 0;
    virtual void invoke_server_address_removed(int row) = 0;
    virtual void on_server_address_selected(IntAction handler) = 0;
    virtual void invoke_server_address_selected(int row) = 0;
    virtual void on_theme_selected(IntAction handler) = 0;
    virtual void invoke_theme_selected(int index) = 0;
    virtual void on_tunnel_group_added(TextAction handler) = 0;
    virtual void invoke_tunnel_group_added(const std::string& name) = 0;
    virtual void on_tunnel_group_removed(IntAction handler) = 0;
    virtual void invoke_tunnel_group_removed(int row) = 0;
    virtual void on_tunnel_group_selected(IntAction handler) = 0;
    virtual void invoke_tunnel_group_selected(int row) = 0;

    // --- Functions ------------------------------------------------------------------------------
    virtual void invoke_show_message_box(const std::string& message, const std::string& button_text,
                                         bool button_enabled, int type, const std::string& detail,
                                         const std::string& title) = 0;
    virtual void invoke_show_diagnostic_message(const std::string& message, const std::string& diagnostic_text,
                                                const std::string& diagnostic_caption,
                                                const std::string& button_text, const std::string& title) = 0;
    virtual void invoke_close_message_box() = 0;

    // --- Window ---------------------------------------------------------------------------------
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual SettingsToolkitWindow& window() = 0;
};

}  // namespace Zorv
