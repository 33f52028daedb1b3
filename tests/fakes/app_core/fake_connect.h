// Recording stand-ins for Connect and Disconnect (gui_connect.h). Each call is
// kept twice, thread-safe: in the journal of fake_app_core.h, in order with the
// other calls of the application core, and here with all its arguments.
// Connect returns what the test sets (SetConnectResult, 0 unless told), or
// what its hook returns. Reset() of the journal forgets these too.
#pragma once

#include "attempt_ticket.h"
#include "fake_app_core.h"

#include <functional>
#include <string>
#include <vector>

namespace zorv_test::app_core {

struct ConnectCall {
    bool autoMode;
    Zorv::AttemptTicket ticket;
};

struct DisconnectCall {
    std::string reason;  // "" for null
    bool reasonWasNull;
    bool wait;
    Zorv::AttemptTicket ticket;
};

std::vector<ConnectCall> ConnectCalls();
std::vector<DisconnectCall> DisconnectCalls();

// Replaces Connect's behaviour (the call is still recorded first); an empty
// function removes it.
void SetConnectHook(std::function<int(bool autoMode, Zorv::AttemptTicket ticket)> hook);
// Runs inside Disconnect after the call was recorded; an empty function
// removes it.
void SetDisconnectHook(std::function<void(const DisconnectCall&)> hook);

// Used by the stand-ins: keep the call, and hand back the hook to run.
std::function<int(bool, Zorv::AttemptTicket)> RecordConnect(const ConnectCall& call);
std::function<void(const DisconnectCall&)> RecordDisconnect(const DisconnectCall& call);

}  // namespace zorv_test::app_core
