// The application controller as the rest of the client reaches it: one
// interface, registered once by the composition root, of which each caller
// sees only the part it calls.
//
//   - the connection session: its listener (connection_session.h), which the
//     registration sets;
//   - the windows and the prompts' controllers: WindowCalls, given to them
//     when they are made;
//   - the tray frontends: TrayCalls, through TrayController();
//   - the service dispatcher and the housekeeping: ServiceCalls, through the
//     application calls (gui_app_calls.h).
//
// Until a controller is registered, and after it is removed, the views do
// nothing: no loop, no window, no connect, and the session shows nothing.
//
// Threads: the calls of TrayCalls, ServiceCalls and the session's listener
// may come from any thread; each posts what it does to the event loop (or
// only reads or writes an atomic) and returns at once. The calls of
// WindowCalls come from the windows, on the event-loop thread, and run there;
// those marked "any thread" may also come from elsewhere.
#pragma once

#include <memory>
#include <string>

#include "connection_session.h"
#include "gui_ui_loop.h"

namespace Zorv {

// What the windows and the prompts' controllers ask of the controller, on the
// event-loop thread.
class WindowCalls {
public:
    virtual ~WindowCalls() = default;

    // Any thread: the event loop the windows post to; null while there is none.
    virtual std::shared_ptr<UiLoop> uiLoop() const = 0;
    // Any thread: posted.
    virtual void showMainWindow() = 0;
    // Any thread: posted.
    virtual void showSettingsWindow() = 0;
    virtual void closeSettingsWindow() = 0;
    // The user's connect (true) or disconnect request; `fromTray` when it came
    // from the tray menu.
    virtual void setConnection(bool connect, bool fromTray) = 0;
    // Any thread: the prompt of the attempt of `ticket` may still be answered.
    virtual bool secondFactorAttemptCurrent(AttemptTicket ticket) const = 0;
    // The prompt's answer was sent and Connect called with its ticket;
    // `reconnectStarted` when that Connect returned 0.
    virtual void finishSecondFactor(AttemptTicket ticket, bool reconnectStarted) = 0;
    // The user retries an expired push request.
    virtual void retryPush() = 0;
    // Any thread: the user dismissed the push prompt (posted).
    virtual void closePush() = 0;
};

// What the tray frontends (the tray extension's link and the fallback icon)
// ask of the controller, from their own threads: each call posts its work to
// the event loop and returns at once.
class TrayCalls {
public:
    virtual ~TrayCalls() = default;

    // The event loop that tray work is posted to; null while there is none.
    virtual std::shared_ptr<UiLoop> uiLoop() const = 0;
    virtual void showMainWindow() = 0;
    virtual void showSettingsWindow() = 0;
    // The tray menu at the physical position of the click.
    virtual void showTrayMenu(int x, int y) = 0;
    // Where the tray icon was last clicked, for the prompts placed at the tray.
    virtual void noteTrayClick(int x, int y) = 0;
    // Connects (true) or disconnects, as asked from the tray.
    virtual void requestConnection(bool connect) = 0;
};

// What the service dispatcher and the housekeeping ask of the controller,
// from their own threads: each call posts its work or reads an atomic.
class ServiceCalls {
public:
    virtual ~ServiceCalls() = default;

    // A system wake: the automatic window shows stay back for a while.
    virtual void noteWake() = 0;
    virtual void clearWakeQuiet() = 0;
    // The tray menu is open.
    virtual bool isOpenTrayMenu() const = 0;
    virtual void showMainWindow() = 0;
    // As showMainWindow, held back for a while after a system wake.
    virtual void showMainWindowAuto() = 0;
    virtual void showError(std::string errorId) = 0;
    // The gateway's push request: its text and how long it waits.
    virtual void showPush(std::string text, int timeoutSec) = 0;
};

// The controller whole: what the composition root registers.
class AppController : public ConnectionSessionListener, public WindowCalls, public TrayCalls, public ServiceCalls {};

// Registers the process's controller (null removes it) and makes it the
// connection session's listener. The composition root calls it once, before
// the tray frontends and the backend start.
void RegisterController(AppController* controller);

// The registered controller's views, or ones that do nothing.
TrayCalls& TrayController();
ServiceCalls& ServiceController();

}  // namespace Zorv
