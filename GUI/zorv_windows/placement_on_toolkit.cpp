/*
 * Carries the placement's calls over to a window facade and a Qt timer. The facade is held weakly,
 * so each call locks it first and keeps it alive until the call returns. The timer's signal is
 * connected once, and start() only swaps the function that the connection runs.
 */
#include "placement_on_toolkit.h"

namespace Zorv::UI {

bool FacadePlacementWindow::visible() const {
    const std::shared_ptr<WindowComponent> window = window_.lock();
    return window && window->is_visible();
}

Zorv::detail::PlacementPoint FacadePlacementWindow::position() const {
    const std::shared_ptr<WindowComponent> window = window_.lock();
    if (!window)
        return {};
    const QPoint at = window->position();
    return {at.x(), at.y()};
}

Zorv::detail::PlacementSize FacadePlacementWindow::size() const {
    const std::shared_ptr<WindowComponent> window = window_.lock();
    if (!window)
        return {};
    const QSize extent = window->size();
    return {extent.width(), extent.height()};
}

void FacadePlacementWindow::setPosition(Zorv::detail::PlacementPoint position) {
    if (const std::shared_ptr<WindowComponent> window = window_.lock())
        window->set_position(QPoint(position.x, position.y));
}

ToolkitPlacementTimer::ToolkitPlacementTimer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The tick may stop the timer or start it anew with another tick.
        const std::function<void()> tick = tick_;
        // The local copy keeps the running function alive when it calls start(), which overwrites
        // tick_.
        if (tick)
            tick();
    });
}

void ToolkitPlacementTimer::start(int intervalMs, std::function<void()> tick) {
    tick_ = std::move(tick);
    timer_.start(intervalMs);
}

void ToolkitPlacementTimer::stop() {
    // tick_ stays stored with whatever it captured until the next start() or the destruction of
    // this object.
    timer_.stop();
}

}  // namespace Zorv::UI
