// The facade of AppSystemTray.qml, the tray icon component of the main markup unit. Nothing in
// the client creates it. Like a window it owns a set of UI globals; its markup lives in the
// windows' engine. UI thread only.
#pragma once

#include <memory>

#include <QString>

#include "app_system_tray_bridge.h"
#include "object_component.h"
#include "shared_globals.h"

namespace Zorv::UI {

class AppSystemTray final : public ObjectComponentOf<AppSystemTrayBridge> {
public:
    // A new instance, visible.
    static std::shared_ptr<AppSystemTray> create();

    int get_icon_size() const { return bridge().icon_size_; }
    void set_icon_size(int size) {
        assign(&AppSystemTrayBridge::icon_size_, size, &AppSystemTrayBridge::icon_size_changed);
    }
    TrayIconId::Value get_state() const { return bridge().state_; }
    void set_state(TrayIconId::Value state) { assign(&AppSystemTrayBridge::state_, state, &AppSystemTrayBridge::state_changed); }
    QString get_tooltip_text() const { return bridge().tooltip_text_; }
    void set_tooltip_text(const QString& text) {
        assign(&AppSystemTrayBridge::tooltip_text_, text, &AppSystemTrayBridge::tooltip_text_changed);
    }

    void show() { assign(&AppSystemTrayBridge::shown_, true, &AppSystemTrayBridge::shown_changed); }
    void hide() { assign(&AppSystemTrayBridge::shown_, false, &AppSystemTrayBridge::shown_changed); }

    // The UI globals of the component (Theme, WindowGlyphs, ...).
    template <class G>
    G& global() const {
        return globals_->global<G>();
    }

private:
    explicit AppSystemTray(std::shared_ptr<SharedGlobals> globals);

    std::shared_ptr<SharedGlobals> globals_;
};

}  // namespace Zorv::UI
