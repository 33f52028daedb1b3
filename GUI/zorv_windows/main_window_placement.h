// The main window's placement: centred in the primary monitor's work area on
// its first opening, where the user left it on later ones while a quarter of
// it stays on a monitor, and put back during the first quarter second after
// showing when the window manager moved it away. The steps work on a small
// view of the window and on the controller's own state, which the controller
// passes in; everything runs on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "placement_types.h"

namespace Zorv::detail {

struct PlacementSize {
    int width = 0;
    int height = 0;
};

// The window as the placement sees it, in physical pixels.
class PlacementWindow {
public:
    virtual ~PlacementWindow() = default;
    virtual bool visible() const = 0;
    virtual PlacementPoint position() const = 0;
    // 0 x 0 while the window has never been shown.
    virtual PlacementSize size() const = 0;
    virtual void setPosition(PlacementPoint position) = 0;
};

// A repeated timer of the toolkit.
class PlacementTimer {
public:
    virtual ~PlacementTimer() = default;
    // Calls `tick` every `intervalMs` from now on; a running timer is
    // restarted with the new tick.
    virtual void start(int intervalMs, std::function<void()> tick) = 0;
    // No more ticks. Called from inside a tick, that tick runs to its end.
    virtual void stop() = 0;
};

// Where the window goes: centred (on the default size at the desktop's scale
// when useDefaultSize, else on the window's size), or at `requested` while a
// quarter of the window stays on a monitor. Nothing when there is nowhere to
// put it (Wayland, no display).
std::optional<PlacementPoint> placementTarget(const PlacementWindow& window, bool useDefaultSize,
                                              std::optional<PlacementPoint> requested);

// Before a hidden window is shown: chooses its position from savedPosition
// (taken and emptied) or its current one, stores it in lastPlacement, moves the
// window there and sets placementPending. A visible window is left alone.
void placeBeforeShow(PlacementWindow& window, std::optional<PlacementPoint>& lastPlacement,
                     std::optional<PlacementPoint>& savedPosition, bool& placementPending);

// Right after showing, when a position is pending: starts `timer` ticking
// every 16 ms. At the first tick that finds the window with a size, and at the
// first one at or after 250 ms, the window is put back on the target (the
// position chosen before showing when `keep`, else the centre for its real
// size) when it is off by more than a pixel, and lastPlacement becomes the
// target. The timer stops after that, after 500 ms without a size, or when the
// window is hidden or gone. `timer` and `lastPlacement` must outlive the ticks.
void confirmPlacement(const std::shared_ptr<PlacementWindow>& window, PlacementTimer& timer,
                      std::optional<PlacementPoint>& lastPlacement, bool& placementPending,
                      bool keep);

}  // namespace Zorv::detail
