#include "zorv_windows/wndSecondFactor.h"

#include <QPoint>
#include <QQuickWindow>

#include "trayicon/trayicon_linux.h"
#include "zorv_windows/second_factor_host.h"
#include "zorv_windows/window_binding.h"

namespace Zorv::UI {

WindowSecondFactor::WindowSecondFactor(WindowCalls* owner) : window_(WndSecondFactorLayout::create()) {
    auto host = std::make_shared<SecondFactorHostAdapter<WndSecondFactorLayout>>(window_);
    controller_ = std::make_unique<AuthSecondFactorController>(host, owner);
    theme_ = InitUI(window_);
    // Every close of an open prompt also hides the popup.
    WndSecondFactorLayout* window = window_.get();
    controller_->closed.connect([window] { window->hide(); });
    window_->on_close_requested([this] {
        controller_->reject();
        return CloseRequestResponse::HideWindow;
    });
}

void WindowSecondFactor::open(AuthSecondFactorController::Type type, int x, int y, AttemptTicket ticket) {
    controller_->close();
    window_->hide();
    placement_.setClick(QPoint(x, y));
    // The prompt starts before the window shows: a stale attempt starts nothing,
    // and its window stays hidden rather than show the last prompt's state.
    controller_->open(type, ticket);
    if (controller_->isOpen()) {
        placement_.beforeShow();
        ShowAtTray(window_, false);
        // The keys go to the prompt: a tray menu opened and closed just before (the menu that
        // comes back after an accepted code, closed again as the next attempt asks) may still
        // be given the focus by the window manager, and the typed code would be lost.
        window_->window()->requestActivate();
    }
}

void WindowSecondFactor::close() {
    controller_->close();
    window_->hide();
}

bool WindowSecondFactor::isOpen() {
    return window_->is_visible();
}

void WindowSecondFactor::raise() {
    if (!window_->is_visible())
        return;
    activate_application(false);
    ShowAtTray(window_, false);
    window_->window()->raise();
}

}  // namespace Zorv::UI
