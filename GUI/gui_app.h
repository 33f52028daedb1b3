// The entry of the desktop client: the command line, the hand-over of a second
// start to the running instance, the preparation of the process, the backend
// thread, the event loop and the end of the process.
#pragma once

#include <memory>

#include "gui_main.h"
#include "gui_ui_loop.h"
#include "gui_windows.h"

// The frontend: tray icon and tooltip, the user's files, the UI preferences,
// the certificates with their profiles and the distribution id. 0 ready; 1
// after a reported failure. Main thread, before the event loop.
int intiFrontend();

// Body of the backend thread: the version text, the wake watch, the link to
// the service (started again after a second while the service is lost once
// registered) and, with "connect" given, the first connect.
void initBackend();

// Reports a start-up failure on the standard error stream, in the log and as
// a desktop notification. `text` may be null.
void reportStartupFailure(const char* text, int code);

// The disconnected tray icon with its tooltip: 1 when the icon cannot be set,
// else 0.
int createTrayIcons();

namespace Zorv::App {

// Exit codes of the process.
inline constexpr int kExitOk = 0;
// The presentation settings cannot be loaded, or a launcher cannot send its
// activation request (exit status 253).
inline constexpr int kExitNoSettingsOrNoSend = -3;
// The frontend could not be prepared.
inline constexpr int kExitFrontend = 1;

// Attempts of the launcher to register, 1 s apart, and its waits of 250 ms
// for the running instance to register.
inline constexpr int kLauncherRegisterTries = 5;
inline constexpr int64_t kLauncherRegisterPauseMs = 1000;
inline constexpr int kLauncherCounterLimit = 80;
inline constexpr int64_t kLauncherPollMs = 250;

// Reads the words "visible" and "connect" of the command line into the
// client context; every other argument is ignored.
void ParseArguments(int argc, char** argv);

// A second start of the client hands over to the running instance through
// the service; the exit code of the launcher.
int LauncherHandOver();

// The steps of main: the exit code of the process. The code ends the process
// through EndProcess.
int Run(int argc, char** argv);

// Ends the process with `code` once the log holds every line written so far
// and the standard streams are flushed, without running the exit handlers and
// destructors of what the detached threads (receive, housekeeping, wake
// watch) may still be using.
[[noreturn]] void EndProcess(int code);

// What the program links beside the start-up: the UI loop of the event-loop
// thread (made once, after the process set-up) and the factory of the
// windows that GuiMain drives.
std::shared_ptr<Zorv::UiLoop> MakeUiLoop(int& argc, char** argv);
std::unique_ptr<Zorv::WindowFactory> MakeWindowFactory(GuiMain& owner);

}  // namespace Zorv::App
