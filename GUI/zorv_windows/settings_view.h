// The settings window's view as its controller sees it: the properties (get_/set_), callbacks
// (on_/invoke_), functions and window operations of WndSettingsLayout, in plain C++ types (texts
// UTF-8), so that the controller builds and runs without the toolkit. The toolkit's facade is
// adapted to it in the window layer; the tests record through a fake. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "views/setter_arg.h"
#include "views/wnd_settings_interface.h"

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

// One member per entry of the window's lists (views/wnd_settings_interface.h), in their plain
// types: a property is read (get_) and, unless the view keeps it, written (set_); a callback's
// handler is installed (on_, replacing the previous one) and fired (invoke_).
#define ZORV_SETTINGS_VIEW_PROPERTY(toolkit_type, type, name, init, access) \
    ZORV_SETTINGS_VIEW_PROPERTY_##access(type, name)
#define ZORV_SETTINGS_VIEW_PROPERTY_rw(type, name) \
    ZORV_SETTINGS_VIEW_PROPERTY_ro(type, name)     \
    virtual void set_##name(::Zorv::UI::SetterArg<type> value) = 0;
#define ZORV_SETTINGS_VIEW_PROPERTY_ro(type, name) virtual type get_##name() = 0;
#define ZORV_SETTINGS_VIEW_PROPERTY_constant ZORV_SETTINGS_VIEW_PROPERTY_ro
#define ZORV_SETTINGS_VIEW_PROPERTY_inherited ZORV_SETTINGS_VIEW_PROPERTY_rw

#define ZORV_SETTINGS_VIEW_CALLBACK(kind, name, toolkit_type, type) ZORV_SETTINGS_VIEW_CALLBACK_##kind(name, type)
#define ZORV_SETTINGS_VIEW_CALLBACK_action(name, type)                 \
    virtual void on_##name(std::function<void()> handler) = 0;         \
    virtual void invoke_##name() = 0;
#define ZORV_SETTINGS_VIEW_CALLBACK_inherited ZORV_SETTINGS_VIEW_CALLBACK_action
#define ZORV_SETTINGS_VIEW_CALLBACK_event(name, type)                  \
    virtual void on_##name(std::function<void(type)> handler) = 0;     \
    virtual void invoke_##name(::Zorv::UI::SetterArg<type> value) = 0;
#define ZORV_SETTINGS_VIEW_CALLBACK_filter(name, type)                 \
    virtual void on_##name(std::function<type(type)> handler) = 0;     \
    virtual type invoke_##name(const type& value) = 0;

class SettingsView {
public:
    virtual ~SettingsView() = default;

    // --- Properties (app_mode and the message box kind are the enumerations' values) ----------
    ZORV_WND_SETTINGS_PROPERTIES(ZORV_SETTINGS_VIEW_PROPERTY)

    // --- Callbacks (installing a handler replaces the previous one) ----------------------------
    ZORV_WND_SETTINGS_CALLBACKS(ZORV_SETTINGS_VIEW_CALLBACK)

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
