/*
 * Runs the push popup by pairing a window at the tray with the controller of its prompt. Opening
 * places and shows the window before the prompt starts; a close request rejects the prompt, and
 * the controller's pushClosed signal hides the window.
 */
#include "zorv_windows/wndPush.h"

#include <QPoint>
#include <QQuickWindow>

#include "trayicon/trayicon_linux.h"
#include "zorv_windows/push_host.h"
#include "zorv_windows/window_binding.h"

namespace Zorv::UI {

WindowPush::WindowPush(WindowCalls* owner) : window_(WndPushLayout::create()) {
    controller_ = MakePushController(window_, owner);
    theme_ = InitUI(window_);
    // Every close of an open prompt also hides the popup.
    WndPushLayout* window = window_.get();
    // A raw pointer is enough here: controller_ is declared after window_ and so is destroyed
    // first, while the window still exists.
    controller_->pushClosed.connect([window] { window->hide(); });
    window_->on_close_requested([this] {
        controller_->reject();
        return CloseRequestResponse::HideWindow;
    });
}

void WindowPush::open(const std::string& text, int seconds) {
    placement_.beforeShow();
    ShowAtTray(window_, false);
    controller_->open(text, seconds);
}

void WindowPush::close() {
    controller_->close();
    // Also covers a popup that is visible with no prompt open.
    window_->hide();
}

void WindowPush::setPosition(int x, int y) {
    placement_.setClick(QPoint(x, y));
}

bool WindowPush::isWindowOpen() {
    return window_->is_visible();
}

void WindowPush::raise() {
    if (!window_->is_visible())
        return;
    activate_application(false);
    ShowAtTray(window_, false);
    window_->window()->raise();
}

void WindowPush::expirePush(bool canRetry) {
    controller_->expire(canRetry);
}

bool WindowPush::isPushPromptOpen() {
    return controller_->isOpen();
}

}  // namespace Zorv::UI
