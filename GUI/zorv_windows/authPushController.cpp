/*
 * Keeps one prompt's open and retry state and passes its changes to the host through signals. The
 * flags change before the signal goes out, so a handler that calls back in, say to close(), finds
 * the prompt already closed and returns.
 */
#include "zorv_windows/authPushController.h"

#include "app_controller.h"

namespace Zorv {

AuthPushController::~AuthPushController() {
    // Destroying an open prompt closes it but does not abandon the connection.
    if (opened) {
        canRetry = false;
        opened = false;
        // Must come before the disconnects below, or the host's close_push() would not run.
        pushClosed();
    }
    if (unbindView)
        unbindView();
    unbindView = nullptr;
    pushOpened.disconnect_all();
    pushExpired.disconnect_all();
    pushClosed.disconnect_all();
}

WindowCalls* AuthPushController::gui() const {
    return owner_;
}

void AuthPushController::open(const std::string& text, int seconds) {
    canRetry = false;
    opened = true;
    pushOpened(text, seconds);
}

void AuthPushController::close() {
    if (!opened)
        return;
    canRetry = false;
    opened = false;
    pushClosed();
}

void AuthPushController::reject() {
    if (!opened)
        return;
    canRetry = false;
    opened = false;
    pushClosed();
    WindowCalls* owner = gui();
    owner->closePush();
    owner->setConnection(false, false);
}

void AuthPushController::expire(bool retryAllowed) {
    if (!opened)
        return;
    canRetry = retryAllowed;
    pushExpired(retryAllowed);
}

void AuthPushController::timedOut() {
    if (!opened)
        return;
    // Also withdraws a retry that an earlier expire(true) had allowed.
    canRetry = false;
    pushExpired(false);
}

void AuthPushController::retry() {
    // Leaves canRetry as it is; the next open() clears it.
    if (opened && canRetry)
        gui()->retryPush();
}

}  // namespace Zorv
