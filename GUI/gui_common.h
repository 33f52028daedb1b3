// Shared functions of the desktop client: the UI preferences (language and
// appearance) and their two signals.
#pragma once

#include <string>

#include "common/zorv_signal.h"

namespace Zorv {

// The new appearance (GuiContext::lightTheme) after every change.
extern signal<int> uiThemeChanged;
// The new language id (0 Russian, 1 English) after every change.
extern signal<int> uiLanguageChanged;

// Re-translates every text of every window after a language switch. The UI
// layer installs it; without one (headless) a switch re-translates nothing.
using UIRetranslateHook = void (*)();
UIRetranslateHook SetUIRetranslateHook(UIRetranslateHook hook);

}  // namespace Zorv

// Applies a language id (outside 0..1 becomes 0) to the message table, the
// error catalogue and the windows' texts, then emits uiLanguageChanged. Does
// not save.
void SetUILanguage(int id);
// Light appearance for index 1, dark for anything else; emits uiThemeChanged
// with the new GuiContext::lightTheme. Does not save.
void SetUITheme(int index);
// Stores the current language and appearance in settingsDir/inteface.conf.
void SaveConfigUI();
// Reads settingsDir/inteface.conf (Russian and dark when it cannot be read)
// and applies both preferences, emitting both signals.
void LoadConfigUI();
// settingsDir + "/inteface.conf".
std::string UIConfigPath();

// The user's home folder: HOME when it is set (even empty), else the home
// folder of the user database's entry for the real user id, else "".
std::string getHomeDirectory();
// The home folder of the user database's entry for the real user id; false
// when there is no entry or its home folder is empty.
bool userDatabaseHome(std::string& home);
