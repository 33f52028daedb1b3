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

#define ZORV_WND_SETTINGS_FACADE_PROPERTY(type, plain_type, name, init, access) \
    ZORV_FACADE_PROPERTY(type, name, init, access)
#define ZORV_WND_SETTINGS_FACADE_CALLBACK(kind, name, type, plain_type) \
    ZORV_FACADE_CALLBACK(kind, name, type)

namespace Zorv::UI {

// The settings window (WndSettingsLayout.qml): what its controller sees of it. Created hidden,
// with its toolkit window; show() and hide() keep every property, handler and element.
class WndSettingsLayout final : public WindowApp<WndSettingsLayoutBridge> {
    using Bridge = WndSettingsLayoutBridge;

public:
    static std::shared_ptr<WndSettingsLayout> create();

    // --- Properties -----------------------------------------------------------------------------
    ZORV_WND_SETTINGS_PROPERTIES(ZORV_WND_SETTINGS_FACADE_PROPERTY)

    // --- Callbacks (installing a handler replaces the previous one) ---------------------------
    ZORV_WND_SETTINGS_CALLBACKS(ZORV_WND_SETTINGS_FACADE_CALLBACK)
    // The window base's callbacks under this window's names.
    void on_message_button_clicked(std::function<void()> handler) {
        on_message_dismissed(std::move(handler));
    }
    void invoke_message_button_clicked() { invoke_message_dismissed(); }
    using WindowApp::invoke_minimize_clicked;
    using WindowApp::on_minimize_clicked;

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
