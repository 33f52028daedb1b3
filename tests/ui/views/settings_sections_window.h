#pragma once

#include <memory>

#include "views/window_app.h"
#include "views/wnd_settings_layout_bridge.h"

// A window on the window base holding the settings form's sections as the settings window
// embeds them, on the settings window's own interface: the certificate row's label, row captions
// and separators, the two-factor rows, the local network card, the capture block, the footer,
// and the glyphs of the icon and theme buttons (the buttons themselves are simple stand-ins). A
// test writes the members and records the callbacks (the bridge's signals) through `members()`.
class SettingsSectionsWindow final : public Zorv::UI::WindowApp<Zorv::UI::WndSettingsLayoutBridge> {
public:
    static std::shared_ptr<SettingsSectionsWindow> create();

    Zorv::UI::WndSettingsLayoutBridge& members() const { return bridge(); }

private:
    SettingsSectionsWindow();
};
