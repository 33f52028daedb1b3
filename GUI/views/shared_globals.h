#pragma once

#include <memory>
#include <type_traits>

#include <QPointer>
#include <QQuickWindow>

#include "app_globals.h"
#include "host_callbacks.h"
#include "theme.h"
#include "tooltip_state.h"
#include "window_glyphs.h"

namespace Zorv::UI {

// The UI globals of one window: the window's own TooltipState, and the Theme, WindowGlyphs,
// CodeInputUtils and InputValidatorUtils that all windows share (AppGlobals). A window's facade
// owns one; popup windows opened by the window use a clone bound to the popup's own window, so
// they draw with the same Theme and show the one tooltip of their host window. UI thread only.
class SharedGlobals {
public:
    explicit SharedGlobals(AppGlobals& app);
    ~SharedGlobals();

    SharedGlobals(const SharedGlobals&) = delete;
    SharedGlobals& operator=(const SharedGlobals&) = delete;

    // The window these globals serve (null until bound).
    QQuickWindow* window() const { return window_; }
    // Makes `window` the window of these globals: its items use this tooltip.
    void bind(QQuickWindow* window);

    // A holder that shares every global of this one but serves the popup window `adapter`.
    std::shared_ptr<SharedGlobals> clone_with_window_adapter(QQuickWindow* adapter) const;

    template <class G>
    G& global() const {
        if constexpr (std::is_same_v<G, Theme>) {
            return app_->theme();
        } else if constexpr (std::is_same_v<G, WindowGlyphs>) {
            return app_->glyphs();
        } else if constexpr (std::is_same_v<G, CodeInputUtils>) {
            return app_->code_input();
        } else if constexpr (std::is_same_v<G, InputValidatorUtils>) {
            return app_->input_validator();
        } else {
            static_assert(std::is_same_v<G, TooltipState>, "not a UI global");
            return *tooltip_;
        }
    }

private:
    SharedGlobals(AppGlobals& app, std::shared_ptr<TooltipState> tooltip);

    AppGlobals* app_;
    std::shared_ptr<TooltipState> tooltip_;
    QPointer<QQuickWindow> window_;
};

}  // namespace Zorv::UI
