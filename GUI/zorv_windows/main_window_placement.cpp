#include "main_window_placement.h"

#include <cstdint>

#include "gui_clock.h"
#include "main_window_screens.h"
#include "placement_position.h"

namespace Zorv::detail {

namespace {

int64_t MonotonicNs() {
    const Zorv::Clock::Reading now = Zorv::Clock::Monotonic();
    return now.sec * 1'000'000'000 + now.nsec;
}

bool FarFrom(PlacementPoint position, PlacementPoint target) {
    const auto off = [](int32_t a, int32_t b) {
        const int64_t difference = int64_t{a} - b;
        return difference > kPlacementTolerance || difference < -kPlacementTolerance;
    };
    return off(position.x, target.x) || off(position.y, target.y);
}

struct Confirmation {
    std::weak_ptr<PlacementWindow> window;
    PlacementTimer* timer;
    std::optional<PlacementPoint>* lastPlacement;
    int64_t startNs;
    bool keep;
    std::optional<PlacementPoint> target;
    bool sizeSeen = false;

    void tick() {
        const std::shared_ptr<PlacementWindow> shown = window.lock();
        if (!shown || !shown->visible()) {
            timer->stop();
            return;
        }
        const int64_t elapsed = MonotonicNs() - startNs;
        const PlacementSize size = shown->size();
        if (size.width == 0 || size.height == 0) {
            if (elapsed >= kPlacementGiveUpNs)
                timer->stop();
            return;
        }
        if (sizeSeen && elapsed < kPlacementSettleNs)
            return;
        sizeSeen = true;
        if (elapsed >= kPlacementSettleNs)
            timer->stop();
        const std::optional<PlacementPoint> now =
            keep ? target : placementTarget(*shown, false, std::nullopt);
        if (!now)
            return;
        if (FarFrom(shown->position(), *now))
            shown->setPosition(*now);
        *lastPlacement = now;
    }
};

}  // namespace

std::optional<PlacementPoint> placementTarget(const PlacementWindow& window, bool useDefaultSize,
                                              std::optional<PlacementPoint> requested) {
    const PlacementScreens screens = mainWindowScreens();
    PlacementSize size = window.size();
    if (useDefaultSize)
        size = {lengthAtScale(kDefaultWindowWidth, screens.scale),
                lengthAtScale(kDefaultWindowHeight, screens.scale)};
    return chooseMainWindowPosition(size.width, size.height, requested, screens.screens);
}

void placeBeforeShow(PlacementWindow& window, std::optional<PlacementPoint>& lastPlacement,
                     std::optional<PlacementPoint>& savedPosition, bool& placementPending) {
    if (window.visible())
        return;
    std::optional<PlacementPoint> requested;
    if (savedPosition) {
        const PlacementPoint taken = *savedPosition;
        savedPosition.reset();
        if (lastPlacement)
            requested = taken;
    } else if (lastPlacement) {
        requested = window.position();
    }
    const PlacementSize size = window.size();
    lastPlacement = placementTarget(window, size.width == 0 || size.height == 0, requested);
    if (lastPlacement) {
        window.setPosition(*lastPlacement);
        placementPending = true;
    }
}

void confirmPlacement(const std::shared_ptr<PlacementWindow>& window, PlacementTimer& timer,
                      std::optional<PlacementPoint>& lastPlacement, bool& placementPending,
                      bool keep) {
    if (!placementPending)
        return;
    placementPending = false;
    auto confirmation = std::make_shared<Confirmation>(
        Confirmation{window, &timer, &lastPlacement, MonotonicNs(), keep, lastPlacement});
    timer.start(kPlacementTickMs, [confirmation] {
        // A timer may drop this closure when the tick stops it.
        const std::shared_ptr<Confirmation> running = confirmation;
        running->tick();
    });
}

}  // namespace Zorv::detail
