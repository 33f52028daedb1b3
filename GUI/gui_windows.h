// The windows and the tray menu as the application controller (GuiMain) uses
// them: exactly the operations it calls, nothing of a toolkit. The window
// layer implements these interfaces; a WindowFactory, installed in GuiMain
// before init, makes them. Every operation runs on the event-loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "attempt_ticket.h"
#include "second_factor_kind.h"

namespace Zorv {

// A window of the toolkit, opaque to the core: the parent handed from the
// main window to the settings window. Null means no window.
using WindowHandle = void*;

// The second-factor popup next to the tray. The destructor destroys its
// prompt controller first, then its theme connection, then its window.
class WindowSecondFactor {
public:
    virtual ~WindowSecondFactor() = default;
    // Closes a previous prompt, places the popup at the physical position
    // (x, y) and opens the prompt while the attempt of `ticket` is current.
    virtual void open(SecondFactorKind::Type type, int x, int y, AttemptTicket ticket) = 0;
    // Closes the prompt and hides the popup.
    virtual void close() = 0;
    // The popup is visible.
    virtual bool isOpen() = 0;
    // Brings a visible popup to the front.
    virtual void raise() = 0;
};

// The push-confirmation popup next to the tray. The destructor destroys its
// prompt controller first. Its prompt controller reports whether it has a
// prompt open: set by open, cleared by close and by the user's rejection.
// The user's retry calls GuiMain::retryPush() (when the prompt is open and
// was expired with a retry offer); the rejection GuiMain::closePush() and
// then GuiMain::setConnection(false, false).
class WindowPush {
public:
    virtual ~WindowPush() = default;
    // Shows the popup next to the tray with the text and a countdown.
    virtual void open(const std::string& text, int seconds) = 0;
    // Closes the prompt and hides the popup.
    virtual void close() = 0;
    // Physical position of the popup.
    virtual void setPosition(int x, int y) = 0;
    // The popup is visible.
    virtual bool isWindowOpen() = 0;
    // Brings a visible popup to the front.
    virtual void raise() = 0;
    // The prompt shows that the request expired, with a retry when canRetry.
    virtual void expirePush(bool canRetry) = 0;
    // The open flag of the popup's push prompt controller.
    virtual bool isPushPromptOpen() = 0;
};

// The main window with one second-factor and one push prompt controller.
class WindowMain {
public:
    virtual ~WindowMain() = default;
    // Places the window on the screen, shows it, restores it when minimised
    // and raises it.
    virtual void openFocused() = 0;
    // Visible and not minimised.
    virtual bool isOpen() = 0;
    // The message box with the error catalogue's title and description.
    virtual void showError(const std::string& errorId) = 0;
    // The message box with the text.
    virtual void showMessage(const std::string& text) = 0;
    // The second-factor prompt inside the window, for the attempt of `ticket`.
    virtual void showSecondFactor(SecondFactorKind::Type type, AttemptTicket ticket) = 0;
    virtual void closeSecondFactor() = 0;
    // Does nothing.
    virtual void raisePrompt() = 0;
    // The push prompt inside the window.
    virtual void showPush(const std::string& text, int seconds) = 0;
    virtual void closePush() = 0;
    virtual void expirePush(bool canRetry) = 0;
    // The open flag of the window's push prompt controller.
    virtual bool isPushPromptOpen() = 0;
    // The toolkit window, the settings window's parent.
    virtual WindowHandle window() = 0;
};

// The settings window.
class WindowSettings {
public:
    virtual ~WindowSettings() = default;
    // Opens the window, placed over `parent` when one is given.
    virtual void openFocused(WindowHandle parent) = 0;
    // Hides the window; the controller stays alive.
    virtual void close() = 0;
};

// The tray popup menu.
class TrayMenu {
public:
    using ReleaseCallback = std::function<void(TrayMenu*)>;

    virtual ~TrayMenu() = default;
    // The menu window is visible.
    virtual bool isOpen() = 0;
    // Hides the menu and stops its outside-click watcher.
    virtual void close() = 0;
    // Physical position of the menu window.
    virtual void setPosition(int x, int y) = 0;
    // Opens the menu.
    virtual void openFocused() = 0;
    // Called by the menu after it has hidden itself on a user action (close
    // request, deactivation, connect, open, exit); the menu must not be
    // destroyed inside that call.
    virtual void setReleaseCallback(ReleaseCallback callback) = 0;
};

// Makes the windows; creating one creates its view. Called on the event-loop
// thread when GuiMain first needs each window.
class WindowFactory {
public:
    virtual ~WindowFactory() = default;
    virtual std::unique_ptr<WindowMain> createMainWindow() = 0;
    virtual std::unique_ptr<WindowSettings> createSettingsWindow() = 0;
    virtual std::unique_ptr<WindowSecondFactor> createSecondFactorWindow() = 0;
    virtual std::unique_ptr<WindowPush> createPushWindow() = 0;
    virtual std::unique_ptr<TrayMenu> createTrayMenu() = 0;
};

}  // namespace Zorv
