// A window with the push interface in QString (the push popup, the main window) as the push
// prompt's controller sees a host: the same six members, the code as UTF-8. The adapter holds the
// window, so the controller's handles of the adapter keep the window alive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QString>

#include "zorv_windows/authPushController.h"

namespace Zorv::UI {

template <class Window>
class PushHostAdapter {
public:
    explicit PushHostAdapter(std::shared_ptr<Window> window) : window_(std::move(window)) {}

    void on_push_rejected(std::function<void()> handler) { window_->on_push_rejected(std::move(handler)); }
    void on_push_timed_out(std::function<void()> handler) { window_->on_push_timed_out(std::move(handler)); }
    void on_push_retry_requested(std::function<void()> handler) {
        window_->on_push_retry_requested(std::move(handler));
    }
    void show_push(const std::string& text, int seconds) {
        window_->show_push(QString::fromStdString(text), seconds);
    }
    void expire_push(bool canRetry) { window_->expire_push(canRetry); }
    void close_push() { window_->close_push(); }

private:
    std::shared_ptr<Window> window_;
};

// The push prompt's controller over `window`.
template <class Window>
std::unique_ptr<AuthPushController> MakePushController(const std::shared_ptr<Window>& window,
                                                       WindowCalls* owner) {
    auto host = std::make_shared<PushHostAdapter<Window>>(window);
    static_assert(PushHost<PushHostAdapter<Window>>);
    return std::make_unique<AuthPushController>(host, owner);
}

}  // namespace Zorv::UI
