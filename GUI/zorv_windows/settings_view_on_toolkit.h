// The settings window's view on the toolkit: WndSettingsLayout presented as the SettingsView its
// controller drives, and the controller made with the client's own functions. UI thread only.
#pragma once

#include <memory>

#include "views/wnd_settings_layout.h"
#include "zorv_windows/settings_view.h"
#include "zorv_windows/wndSettings.h"

namespace Zorv {
class WindowCalls;
}

namespace Zorv::UI {

// The facade's members in UTF-8 and plain containers. The adapter holds the facade, so the
// controller's handle of the adapter keeps the window alive.
class SettingsViewOnToolkit final : public Zorv::SettingsView {
public:
    explicit SettingsViewOnToolkit(std::shared_ptr<WndSettingsLayout> facade);
    ~SettingsViewOnToolkit() override;

    const std::shared_ptr<WndSettingsLayout>& facade() const { return facade_; }

#define ZORV_SETTINGS_PROPERTY(type, parameter, name)                                      \
    type get_##name() override;                                                            \
    void set_##name(parameter value) override;
    ZORV_SETTINGS_PROPERTY(int, int, app_mode)
    ZORV_SETTINGS_PROPERTY(int, int, auth_method)
    ZORV_SETTINGS_PROPERTY(double, double, available_height)
    ZORV_SETTINGS_PROPERTY(bool, bool, capture_available)
    ZORV_SETTINGS_PROPERTY(bool, bool, capture_running)
    ZORV_SETTINGS_PROPERTY(std::string, const std::string&, certificate_tooltip)
    ZORV_SETTINGS_PROPERTY(bool, bool, connection_active)
    ZORV_SETTINGS_PROPERTY(bool, bool, connection_editable)
    ZORV_SETTINGS_PROPERTY(bool, bool, enabled)
    ZORV_SETTINGS_PROPERTY(bool, bool, flush_dns)
    ZORV_SETTINGS_PROPERTY(int, int, language_index)
    ZORV_SETTINGS_PROPERTY(bool, bool, local_settings_busy)
    ZORV_SETTINGS_PROPERTY(bool, bool, local_settings_loaded)
    ZORV_SETTINGS_PROPERTY(std::string, const std::string&, mac_address)
    ZORV_SETTINGS_PROPERTY(std::string, const std::string&, message)
    ZORV_SETTINGS_PROPERTY(bool, bool, message_button_enabled)
    ZORV_SETTINGS_PROPERTY(int, int, profile_index)
    ZORV_SETTINGS_PROPERTY(std::vector<std::string>, const std::vector<std::string>&, profiles)
    ZORV_SETTINGS_PROPERTY(std::vector<bool>, const std::vector<bool>&, profiles_valid)
    ZORV_SETTINGS_PROPERTY(bool, bool, restart_adapters)
    ZORV_SETTINGS_PROPERTY(int, int, server_address_index)
    ZORV_SETTINGS_PROPERTY(std::string, const std::string&, server_address_problem)
    ZORV_SETTINGS_PROPERTY(std::string, const std::string&, server_address_note)
    ZORV_SETTINGS_PROPERTY(bool, bool, server_address_pending)
    ZORV_SETTINGS_PROPERTY(std::vector<std::string>, const std::vector<std::string>&, server_addresses)
    ZORV_SETTINGS_PROPERTY(bool, bool, square_frame)
    ZORV_SETTINGS_PROPERTY(int, int, theme_index)
    ZORV_SETTINGS_PROPERTY(int, int, tunnel_group_index)
    ZORV_SETTINGS_PROPERTY(std::vector<std::string>, const std::vector<std::string>&, tunnel_groups)
    ZORV_SETTINGS_PROPERTY(std::string, const std::string&, version_text)
#undef ZORV_SETTINGS_PROPERTY
    double get_natural_height() override;
    double get_natural_width() override;

#define ZORV_SETTINGS_CALLBACK(name, handler_type, result, params)                         \
    void on_##name(handler_type handler) override;                                         \
    result invoke_##name params override;
    ZORV_SETTINGS_CALLBACK(auth_method_selected, IntAction, void, (int value))
    ZORV_SETTINGS_CALLBACK(capture_clicked, Action, void, ())
    ZORV_SETTINGS_CALLBACK(export_logs, Action, void, ())
    ZORV_SETTINGS_CALLBACK(language_selected, IntAction, void, (int value))
    ZORV_SETTINGS_CALLBACK(limit_tunnel_group, TextFilter, std::string, (const std::string& text))
    ZORV_SETTINGS_CALLBACK(local_settings_changed, Action, void, ())
    ZORV_SETTINGS_CALLBACK(message_button_clicked, Action, void, ())
    ZORV_SETTINGS_CALLBACK(minimize_clicked, Action, void, ())
    ZORV_SETTINGS_CALLBACK(profile_renamed, TextAction, void, (const std::string& text))
    ZORV_SETTINGS_CALLBACK(profile_selected, IntAction, void, (int value))
    ZORV_SETTINGS_CALLBACK(refresh_certificates, Action, void, ())
    ZORV_SETTINGS_CALLBACK(server_address_added, TextAction, void, (const std::string& text))
    ZORV_SETTINGS_CALLBACK(server_address_removed, IntAction, void, (int value))
    ZORV_SETTINGS_CALLBACK(server_address_selected, IntAction, void, (int value))
    ZORV_SETTINGS_CALLBACK(theme_selected, IntAction, void, (int value))
    ZORV_SETTINGS_CALLBACK(tunnel_group_added, TextAction, void, (const std::string& text))
    ZORV_SETTINGS_CALLBACK(tunnel_group_removed, IntAction, void, (int value))
    ZORV_SETTINGS_CALLBACK(tunnel_group_selected, IntAction, void, (int value))
#undef ZORV_SETTINGS_CALLBACK

    void invoke_show_message_box(const std::string& message, const std::string& button_text, bool button_enabled,
                                 int type, const std::string& detail, const std::string& title) override;
    void invoke_show_diagnostic_message(const std::string& message, const std::string& diagnostic_text,
                                        const std::string& diagnostic_caption, const std::string& button_text,
                                        const std::string& title) override;
    void invoke_close_message_box() override;
    void show() override;
    void hide() override;
    Zorv::SettingsToolkitWindow& window() override;

private:
    class Window;
    std::shared_ptr<WndSettingsLayout> facade_;
    std::unique_ptr<Window> window_;
};

// The client's functions behind the controller for `view`: `owner`'s UI loop, the certificate
// store, the log bundle, the folder opener, the service channel, the work areas of the X session,
// the tray extension's activation, the main window's geometry, the service's version text, the
// window binding and the view's theme global.
SettingsSeams ClientSettingsSeams(const std::shared_ptr<SettingsViewOnToolkit>& view, WindowCalls& owner);

// A settings window controller over a new view, as `owner`'s factory makes it.
std::unique_ptr<Zorv::WindowSettings> MakeSettingsWindow(WindowCalls& owner);

}  // namespace Zorv::UI
