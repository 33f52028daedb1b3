// Recording window requests of the application controller.
#include "fake_app_core.h"
#include "gui_app_calls.h"

#include <utility>

namespace Zorv::AppCalls {

namespace {

using zorv_test::app_core::Call;

// Leaves the call's flag false, as no window request has one. The journal's Record throws when
// this name is set to fail, and the exception passes on to the caller.
void Record(const char* name, std::string text = {}, int number = 0) {
    Call call;
    call.name = name;
    call.text = std::move(text);
    call.number = number;
    zorv_test::app_core::Record(std::move(call));
}

}  // namespace

void noteWake() { Record("noteWake"); }
void clearWakeQuiet() { Record("clearWakeQuiet"); }
bool isOpenTrayMenu() {
    // Recorded before the answer is read, so a call set to throw gives no answer.
    Record("isOpenTrayMenu");
    return zorv_test::app_core::TrayMenuOpen();
}
void showMainWindow() { Record("showMainWindow"); }
void showMainWindowAuto() { Record("showMainWindowAuto"); }
void showError(const std::string& errorId) { Record("showError", errorId); }
void showPush(const std::string& text, int timeoutSec) { Record("showPush", text, timeoutSec); }

}  // namespace Zorv::AppCalls
