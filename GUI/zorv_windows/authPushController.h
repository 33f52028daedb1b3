// The logic behind one push-confirmation prompt, shared by the main window and
// the popup next to the tray: it keeps whether a prompt is open and whether a
// new request may be asked for, turns the controller's requests into the host's push
// functions and the host's push callbacks (dismissed, countdown over, new
// request) into calls back into the controller.
//
// Every connection to the host and the unbinding step hold a handle of the
// host, so the host lives at least as long as the controller; the host's
// callbacks hold only a plain pointer to the controller and are made inert
// before it goes. Event-loop thread only.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>

#include "common/zorv_signal.h"

namespace Zorv {

class WindowCalls;

// What the controller uses of a host: its three push callbacks (installed with
// on_) and its three push functions. The code text is UTF-8.
template <class H>
concept PushHost = requires(H& host, std::function<void()> handler, const std::string& text, int seconds,
                            bool canRetry) {
    host.on_push_rejected(handler);
    host.on_push_timed_out(handler);
    host.on_push_retry_requested(handler);
    host.show_push(text, seconds);
    host.expire_push(canRetry);
    host.close_push();
};

class AuthPushController {
public:
    // Binds the host: its callbacks first, then the three signals, then the
    // step that unbinds it. A failure midway undoes what was done and reaches
    // the caller. The calls into the controller go to `owner`, which the window
    // that makes the controller is given and which outlives it.
    template <PushHost Host>
    AuthPushController(const std::shared_ptr<Host>& host, WindowCalls* owner);
    // Closes an open prompt without calling the controller, makes the host's
    // callbacks inert, then drops the connections.
    ~AuthPushController();
    AuthPushController(const AuthPushController&) = delete;
    AuthPushController& operator=(const AuthPushController&) = delete;

    // Emitted when an open prompt is closed; the host's close_push().
    Zorv::signal<> pushClosed;
    // Emitted when the open prompt expires; the host's expire_push(canRetry).
    Zorv::signal<bool> pushExpired;

    // Shows the prompt with the code and a countdown; retry disabled. Also on
    // an open prompt, which then shows the new code.
    void open(const std::string& text, int seconds);
    // Closes an open prompt; the controller is not told.
    void close();
    // The user dismissed the open prompt: closes it, then the controller's closePush()
    // and setConnection(false, false).
    void reject();
    // The open prompt shows the expired state; a new request may be asked for
    // only when canRetry.
    void expire(bool canRetry);
    // The countdown of the open prompt is over: expired, without retry.
    void timedOut();
    // The user asks for a new request: the controller's retryPush() while the open
    // prompt allows it.
    void retry();

    bool isOpen() const { return opened; }
    bool retryAllowed() const { return canRetry; }

private:
    WindowCalls* gui() const;

    // True only while `opened` is.
    bool canRetry = false;

public:
    // Emitted when a prompt is opened; the host's show_push(text, seconds).
    Zorv::signal<std::string, int> pushOpened;

private:
    std::function<void()> unbindView;
    bool opened = false;
    WindowCalls* owner_;
};

template <PushHost Host>
AuthPushController::AuthPushController(const std::shared_ptr<Host>& host, WindowCalls* owner) : owner_(owner) {
    int handlersSet = 0;
    try {
        host->on_push_rejected([this] { reject(); });
        ++handlersSet;
        host->on_push_timed_out([this] { timedOut(); });
        ++handlersSet;
        host->on_push_retry_requested([this] { retry(); });
        ++handlersSet;

        pushExpired.connect([host](bool retryAllowed) { host->expire_push(retryAllowed); });
        pushOpened.connect([host](const std::string& text, int seconds) { host->show_push(text, seconds); });
        pushClosed.connect([host] { host->close_push(); });

        unbindView = [host] {
            host->on_push_rejected([] {});
            host->on_push_timed_out([] {});
            host->on_push_retry_requested([] {});
        };
    } catch (...) {
        // Reverse order: the connections, then the handlers that point here.
        pushClosed.disconnect_all();
        pushOpened.disconnect_all();
        pushExpired.disconnect_all();
        try {
            if (handlersSet > 2)
                host->on_push_retry_requested([] {});
            if (handlersSet > 1)
                host->on_push_timed_out([] {});
            if (handlersSet > 0)
                host->on_push_rejected([] {});
        } catch (...) {
            // The first failure is the one the owner hears of.
        }
        throw;
    }
}

}  // namespace Zorv
