#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QString>

#include "window_component.h"
#include "wnd_push_layout_bridge.h"

namespace Zorv::UI {

// The push popup next to the tray (WndPushLayout.qml): the push view in a frameless, transparent
// window of 300 x 216, or 300 x 264 once the request expired. Created hidden.
class WndPushLayout final : public Component<WndPushLayoutBridge> {
    using Bridge = WndPushLayoutBridge;

public:
    static std::shared_ptr<WndPushLayout> create();

    ZORV_WND_PUSH_PROPERTIES(ZORV_FACADE_PROPERTY)

    ZORV_WND_PUSH_CALLBACKS(ZORV_FACADE_CALLBACK)

    // Starts the view's countdown with the code, then the keys go to the window's key handler.
    void show_push(const QString& text, int seconds) { emit bridge().show_push(text, seconds); }
    // The view's expired state; the new-request button works only when can_retry.
    void expire_push(bool can_retry) { emit bridge().expire_push(can_retry); }
    // Stops the view; the key handler gives up the keys.
    void close_push() { emit bridge().close_push(); }

private:
    WndPushLayout();
};

}  // namespace Zorv::UI
