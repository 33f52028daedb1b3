// Connect and disconnect: the start and the end of a connection to the
// gateway through the system service, gated by the connection session
// (connection_session.h), which keeps the attempt's numbers. Callable from
// any thread.
#pragma once

// Starts the connection thread: 0, or -1 when the connect was refused.
// `attempt` 0 is a fresh connect (the generation is then the session's
// current one); a non-zero pair is that of the second-factor prompt being answered.
int Connect(bool autoMode, unsigned long generation, unsigned long attempt);

// Ends a connection or a running connect. `reason` may be null. `wait`
// disconnects in the calling thread and forces the disconnect past a running
// one (it waits for that one to end first); otherwise a detached thread does it. `attempt` 0 means any connect; a
// non-zero pair restricts the disconnect to the connect of that prompt.
void Disconnect(const char* reason, bool wait, unsigned long generation, unsigned long attempt);
