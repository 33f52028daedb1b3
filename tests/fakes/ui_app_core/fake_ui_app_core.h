#pragma once

#include <vector>

// Stand-ins for what the window binding uses of the application core (the appearance setting and
// its change notification) and of the tray client (prepare_window_at_tray), with controls for the
// tests. The notification itself is Zorv::UI::UIThemeChanged().
namespace Zorv::UI::fake {

// The appearance that CurrentUITheme() reports (GuiContext::lightTheme).
void SetCurrentUITheme(int theme);

// Every prepare_window_at_tray call so far, by its `menu` argument.
std::vector<bool>& TrayPreparations();

}  // namespace Zorv::UI::fake
