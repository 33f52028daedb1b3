#pragma once

// Stand-ins for what the window binding uses of the application core (the appearance setting and
// its change notification), with controls for the tests. The notification itself is
// Zorv::UI::UIThemeChanged(). The tray client's window calls come from the tray stand-in
// (fake_tray.h), linked with this one.
namespace Zorv::UI::fake {

// The appearance that CurrentUITheme() reports (GuiContext::lightTheme).
void SetCurrentUITheme(int theme);

}  // namespace Zorv::UI::fake
