// The user's appearance as the window binding sees it. The application core
// defines both over GuiContext::lightTheme and its uiThemeChanged signal.
#pragma once

#include "common/zorv_signal.h"

namespace Zorv::UI {
// The user's appearance: 1 light, any other value dark.
int CurrentUITheme();
// Emitted with the new appearance whenever the user's choice changes.
Zorv::signal<int>& UIThemeChanged();
}  // namespace Zorv::UI
