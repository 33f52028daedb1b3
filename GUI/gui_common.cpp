#include "gui_common.h"

namespace Zorv {

signal<int> uiThemeChanged;
signal<int> uiLanguageChanged;

}  // namespace Zorv
