#include "gui_app_calls.h"

#include "gui_main.h"

namespace Zorv::AppCalls {

void noteWake() { GuiMain::instance()->noteWake(); }
void clearWakeQuiet() { GuiMain::instance()->clearWakeQuiet(); }
bool isOpenTrayMenu() { return GuiMain::instance()->isOpenTrayMenu(); }
void showMainWindow() { GuiMain::instance()->showMainWindow(); }
void showMainWindowAuto() { GuiMain::instance()->showMainWindowAuto(); }
void showError(const std::string& errorId) { GuiMain::instance()->showError(errorId); }
void showPush(const std::string& text, int timeoutSec) { GuiMain::instance()->showPush(text, timeoutSec); }

}  // namespace Zorv::AppCalls
