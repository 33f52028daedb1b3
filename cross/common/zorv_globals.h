// Process-wide texts shared by every part of the desktop client.
#pragma once

#include <string>

// Install directory: first the directory of the running executable
// (ReadExecutionDir), later the one the system service reports. NUL-terminated.
extern char installDir[2048];

// Per-user folder ($HOME/.zorvlink). Set once at start-up, before the log file
// is named and before any profile file is read or written. NUL-terminated.
extern char settingsDir[2048];

// The client's version text; empty until start-up fills it in. The log's start
// banner shows it.
extern std::string CLIENT_VERSION;
