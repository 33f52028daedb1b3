/*
 * Setting the theme only stores it; a test that wants the change announced must emit
 * UIThemeChanged() itself.
 */
#include "fake_ui_app_core.h"

#include "zorv_windows/appearance.h"

namespace Zorv::UI {

namespace {
int current_theme = 0;
}

int CurrentUITheme() {
    return current_theme;
}

Zorv::signal<int>& UIThemeChanged() {
    static Zorv::signal<int> signal;
    return signal;
}

void fake::SetCurrentUITheme(int theme) {
    current_theme = theme;
}

}  // namespace Zorv::UI
