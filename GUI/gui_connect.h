// Connect and disconnect: the start and the end of a connection to the
// gateway through the system service, gated by the connection session
// (connection_session.h), which issues the attempts' tickets. Callable from
// any thread.
#pragma once

#include "attempt_ticket.h"

// Starts the connection thread: 0, or -1 when the connect was refused.
// `ticket` is AttemptTicket::Fresh() for a connect that starts afresh (in the
// session's current generation), or the ticket of the second-factor prompt
// being answered.
int Connect(bool autoMode, Zorv::AttemptTicket ticket);

// Ends a connection or a running connect. `reason` may be null. `wait`
// disconnects in the calling thread and forces the disconnect past a running
// one (it waits for that one to end first); otherwise a detached thread does
// it. `ticket` is AttemptTicket::Any() for whatever connect runs, or the
// ticket of a prompt, which restricts the disconnect to that prompt's connect.
void Disconnect(const char* reason, bool wait, Zorv::AttemptTicket ticket);
