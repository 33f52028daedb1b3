// The facade of the fallback tray icon (LinuxFallbackTray.qml, module ZorvLinuxSni): the typed
// interface its controller uses. Its markup lives in a QML engine of its own, apart from the
// windows: no UI globals, no translator. UI thread only; needs the QGuiApplication.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "linux_fallback_tray_bridge.h"
#include "object_component.h"

namespace ZorvLinuxSni {

class LinuxFallbackTray final : public Zorv::UI::ObjectComponentOf<LinuxFallbackTrayBridge> {
public:
    // A new instance, hidden.
    static std::shared_ptr<LinuxFallbackTray> create();

#define ZORV_SNI_PROPERTY(type, name)                                                     \
    type get_##name() const { return bridge().name##_; }                                  \
    void set_##name(const type& value) {                                                  \
        assign(&LinuxFallbackTrayBridge::name##_, value, &LinuxFallbackTrayBridge::name##_changed); \
    }
    ZORV_SNI_PROPERTY(int, elapsed_seconds)
    ZORV_SNI_PROPERTY(bool, english)
    ZORV_SNI_PROPERTY(bool, global_mode)
    ZORV_SNI_PROPERTY(Zorv::UI::TrayIconId::Value, icon_id)
    ZORV_SNI_PROPERTY(QString, profile_label)
    ZORV_SNI_PROPERTY(Zorv::UI::ConnectionStatus::Value, status)
    ZORV_SNI_PROPERTY(QString, status_label)
    ZORV_SNI_PROPERTY(bool, tray_visible)
#undef ZORV_SNI_PROPERTY

#define ZORV_SNI_CALLBACK(name)                                                          \
    void on_##name(std::function<void()> handler) {                                      \
        on(&LinuxFallbackTrayBridge::name, std::move(handler));                          \
    }                                                                                    \
    void invoke_##name() { emit bridge().name(); }
    ZORV_SNI_CALLBACK(connect_requested)
    ZORV_SNI_CALLBACK(exit_requested)
    ZORV_SNI_CALLBACK(open_requested)
    ZORV_SNI_CALLBACK(settings_requested)
#undef ZORV_SNI_CALLBACK
    void on_tray_clicked(std::function<void(int, int)> handler) {
        on(&LinuxFallbackTrayBridge::tray_clicked, std::move(handler));
    }
    void invoke_tray_clicked(int x, int y) { emit bridge().tray_clicked(x, y); }
    void on_menu_shown(std::function<void(bool)> handler) {
        on(&LinuxFallbackTrayBridge::menu_shown, std::move(handler));
    }
    void invoke_menu_shown(bool shown) {
        emit bridge().menu_shown(shown);
    }

    void show() { set_tray_visible(true); }
    void hide() { set_tray_visible(false); }

private:
    LinuxFallbackTray();
};

}  // namespace ZorvLinuxSni
