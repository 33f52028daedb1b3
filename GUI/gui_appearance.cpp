// The appearance as the window binding sees it: GuiContext::lightTheme and the
// one uiThemeChanged signal.
#include "zorv_windows/appearance.h"

#include "gui_common.h"
#include "gui_context.h"

namespace Zorv::UI {

int CurrentUITheme() {
    return g_GuiContext.lightTheme;
}

Zorv::signal<int>& UIThemeChanged() {
    return Zorv::uiThemeChanged;
}

}  // namespace Zorv::UI
