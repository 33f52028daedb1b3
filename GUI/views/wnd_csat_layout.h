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

    bool get_csat_accepted() const { return bridge().csat_accepted_; }
    void set_csat_accepted(bool accepted) {
        assign(&Bridge::csat_accepted_, accepted, &Bridge::csat_accepted_changed);
    }
    bool get_csat_busy() const { return bridge().csat_busy_; }
    void set_csat_busy(bool busy) { assign(&Bridge::csat_busy_, busy, &Bridge::csat_busy_changed); }
    QString get_csat_error() const { return bridge().csat_error_; }
    void set_csat_error(const QString& error) { assign(&Bridge::csat_error_, error, &Bridge::csat_error_changed); }
    bool get_tray_position_ready() const { return bridge().tray_position_ready_; }
    void set_tray_position_ready(bool ready) {
        assign(&Bridge::tray_position_ready_, ready, &Bridge::tray_position_ready_changed);
    }
    qreal get_tray_popup_width() const { return bridge().tray_popup_width_; }
    qreal get_tray_popup_height() const { return bridge().tray_popup_height_; }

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
