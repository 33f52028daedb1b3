// What the service channel asks of the application core: connect and
// disconnect, and the window requests of the application controller
// (GuiMain). Each call returns at once; windows are shown later on the event
// loop.
//
// The Zorv::AppCalls functions forward to GuiMain::instance() (gui_app_calls.cpp,
// built beside GuiMain); tests link recording stand-ins in their place.
#pragma once

#include <string>

// Starts a connect; 0 when the connection thread was started, -1 when the
// connect was refused.
int Connect(bool autoMode, unsigned long generation, unsigned long attempt);
// Ends a connection or a running connect; `reason` may be null.
void Disconnect(const char* reason, bool wait, unsigned long generation, unsigned long attempt);

namespace Zorv::AppCalls {

void noteWake();
void clearWakeQuiet();
bool isOpenTrayMenu();
void showMainWindow();
void showMainWindowAuto();
void showError(const std::string& errorId);
void showPush(const std::string& text, int timeoutSec);

}  // namespace Zorv::AppCalls
