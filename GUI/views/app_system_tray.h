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
    using Bridge = AppSystemTrayBridge;

public:
    // A new instance, visible.
    static std::shared_ptr<AppSystemTray> create();

    ZORV_APP_SYSTEM_TRAY_PROPERTIES(ZORV_FACADE_PROPERTY)

    void show() { assign(&Bridge::shown_, true, &Bridge::shown_changed); }
    void hide() { assign(&Bridge::shown_, false, &Bridge::shown_changed); }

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
