/*
 * Passes the requests of the service channel on to the controller. ServiceController() is asked
 * anew in each call, so nothing here holds state or keeps a controller from one call to the next.
 */
#include "gui_app_calls.h"

#include "app_controller.h"

namespace Zorv::AppCalls {

void noteWake() { ServiceController().noteWake(); }
void clearWakeQuiet() { ServiceController().clearWakeQuiet(); }
bool isOpenTrayMenu() { return ServiceController().isOpenTrayMenu(); }
void showMainWindow() { ServiceController().showMainWindow(); }
void showMainWindowAuto() { ServiceController().showMainWindowAuto(); }
void showError(const std::string& errorId) { ServiceController().showError(errorId); }
void showPush(const std::string& text, int timeoutSec) { ServiceController().showPush(text, timeoutSec); }

}  // namespace Zorv::AppCalls
