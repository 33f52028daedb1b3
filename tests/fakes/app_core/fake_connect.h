// Recording stand-ins for Connect and Disconnect (gui_connect.h). Every call is
// kept in order with its arguments and thread-safe; Connect returns what the
// test sets (0 unless told), or what its hook returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zorv_test::app_core {

struct ConnectCall {
    bool autoMode;
    unsigned long generation;
    unsigned long attempt;
};

struct DisconnectCall {
    std::string reason;  // "" for null
    bool reasonWasNull;
    bool wait;
    unsigned long generation;
    unsigned long attempt;
};

std::vector<ConnectCall> ConnectCalls();
std::vector<DisconnectCall> DisconnectCalls();

// Connect's answer when no hook is set.
void SetConnectResult(int result);
// Replaces Connect's behaviour (the call is still recorded first); an empty
// function removes it.
void SetConnectHook(std::function<int(bool autoMode, unsigned long generation, unsigned long attempt)> hook);
// Runs inside Disconnect after the call was recorded; an empty function
// removes it.
void SetDisconnectHook(std::function<void(const DisconnectCall&)> hook);

// Forgets the calls, the result and the hooks.
void Reset();

}  // namespace zorv_test::app_core
