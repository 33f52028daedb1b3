// Shared functions of the desktop client and its two UI-preference signals.
#pragma once

#include "common/zorv_signal.h"

namespace Zorv {

// The new appearance (GuiContext::lightTheme) after every change.
extern signal<int> uiThemeChanged;
// The new language id (0 Russian, 1 English) after every change.
extern signal<int> uiLanguageChanged;

}  // namespace Zorv
