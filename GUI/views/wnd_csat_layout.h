#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QString>

#include "window_component.h"
#include "wnd_csat_layout_bridge.h"

namespace Zorv::UI {

// The rating popup (WndCSATLayout.qml): the rating view alone in a frameless, transparent window
// whose fixed size follows the view (320 wide, 280 once the rating was accepted). Created hidden.
class WndCSATLayout final : public Component<WndCSATLayoutBridge> {
    using Bridge = WndCSATLayoutBridge;

public:
    static std::shared_ptr<WndCSATLayout> create();

    ZORV_WND_CSAT_PROPERTIES(ZORV_FACADE_PROPERTY)

    void on_csat_submitted(std::function<void(int, const QString&)> handler) {
        on(&Bridge::csat_submitted, std::move(handler));
    }
    void on_csat_rejected(std::function<void()> handler) { on(&Bridge::csat_rejected, std::move(handler)); }
    void invoke_csat_submitted(int rating, const QString& comment) { emit bridge().csat_submitted(rating, comment); }
    void invoke_csat_rejected() { emit bridge().csat_rejected(); }

    // The view starts afresh: five stars, no comment, error, busy or accepted state; keys to the view.
    void show_csat() { emit bridge().show_csat(); }
    // The view gives up the keys.
    void close_csat() { emit bridge().close_csat(); }

private:
    WndCSATLayout();
};

}  // namespace Zorv::UI
