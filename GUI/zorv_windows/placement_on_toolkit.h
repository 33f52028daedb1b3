// The placement's window and timer seams on the toolkit: a window facade (its
// position and size are physical already) and a repeated toolkit timer.
#pragma once

#include <functional>
#include <memory>

#include <QTimer>

#include "main_window_placement.h"
#include "views/window_component.h"

namespace Zorv::UI {

// A window facade as the placement sees it; a facade that is gone reads as
// hidden, without a size.
class FacadePlacementWindow final : public Zorv::detail::PlacementWindow {
public:
    explicit FacadePlacementWindow(std::weak_ptr<WindowComponent> window)
        : window_(std::move(window)) {}

    bool visible() const override;
    Zorv::detail::PlacementPoint position() const override;
    Zorv::detail::PlacementSize size() const override;
    void setPosition(Zorv::detail::PlacementPoint position) override;

private:
    std::weak_ptr<WindowComponent> window_;
};

// The placement's timer on a QTimer of the UI thread.
class ToolkitPlacementTimer final : public Zorv::detail::PlacementTimer {
public:
    ToolkitPlacementTimer();
    void start(int intervalMs, std::function<void()> tick) override;
    void stop() override;

private:
    QTimer timer_;
    std::function<void()> tick_;
};

}  // namespace Zorv::UI
