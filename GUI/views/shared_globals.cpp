#include "shared_globals.h"

namespace Zorv::UI {

SharedGlobals::SharedGlobals(AppGlobals& app)
    : SharedGlobals(app, std::make_shared<TooltipState>()) {}

SharedGlobals::SharedGlobals(AppGlobals& app, std::shared_ptr<TooltipState> tooltip)
    : app_(&app), tooltip_(std::move(tooltip)) {}

SharedGlobals::~SharedGlobals() {
    bind(nullptr);
}

void SharedGlobals::bind(QQuickWindow* window) {
    if (window_ && window_ != window) {
        TooltipState::bind(window_, nullptr);
    }
    window_ = window;
    if (window) {
        TooltipState::bind(window, tooltip_.get());
    }
}

std::shared_ptr<SharedGlobals> SharedGlobals::clone_with_window_adapter(
    QQuickWindow* adapter) const {
    std::shared_ptr<SharedGlobals> clone(new SharedGlobals(*app_, tooltip_));
    clone->bind(adapter);
    return clone;
}

}  // namespace Zorv::UI
