// What the service channel asks of the application core: connect and
// disconnect, and the window requests of the application controller. Each
// call returns at once; windows are shown later on the event loop.
//
// The Zorv::AppCalls functions forward to the registered controller's
// ServiceCalls (app_controller.h), and do nothing while none is registered;
// tests of the dispatcher alone link recording stand-ins in their place.
#pragma once

#include "gui_connect.h"

#include <string>

namespace Zorv::AppCalls {

void noteWake();
void clearWakeQuiet();
bool isOpenTrayMenu();
void showMainWindow();
void showMainWindowAuto();
void showError(const std::string& errorId);
void showPush(const std::string& text, int timeoutSec);

}  // namespace Zorv::AppCalls
