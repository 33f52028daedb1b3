// Recording stand-ins for what the service channel calls of the application
// core: Connect, Disconnect and the application controller's window requests
// (gui_app_calls.h). Every call is kept in order; answers and failures are
// settable.
#pragma once

#include <string>
#include <vector>

namespace zorv_test::app_core {

struct Call {
    // "Connect", "Disconnect", "noteWake", "clearWakeQuiet", "isOpenTrayMenu",
    // "showMainWindow", "showMainWindowAuto", "showError", "showPush".
    std::string name;
    std::string text;  // Disconnect's reason, showError's id, showPush's text
    int number = 0;    // showPush's seconds
    bool flag = false; // Connect's autoMode, Disconnect's wait
};

// A copy of every call so far.
std::vector<Call> Calls();
// Only the names, in order; calls of isOpenTrayMenu left out.
std::vector<std::string> Names();
// The calls of that name.
std::vector<Call> CallsOf(const std::string& name);
// Forgets the calls and restores every answer and failure.
void Reset();

// Connect's result (0 by default).
void SetConnectResult(int result);
// isOpenTrayMenu's answer (false by default).
void SetTrayMenuOpen(bool open);
// The call of that name throws std::runtime_error (after it was recorded)
// until Reset; "" throws nowhere.
void SetThrowingCall(const std::string& name);

// Used by the stand-ins: records the call (and throws when asked to), and
// the settable answers.
void Record(Call call);
int ConnectResult();
bool TrayMenuOpen();

}  // namespace zorv_test::app_core
