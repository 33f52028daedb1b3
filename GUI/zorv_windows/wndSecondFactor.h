// The second-factor popup next to the tray: owns the window and the second-factor prompt's
// controller over it, binds the window to the appearance, places it at the tray click, raises
// and hides it, and takes a close request of the window for the user's rejection of the prompt.
// Event-loop thread only.
#pragma once

#include <memory>

#include "common/zorv_signal.h"
#include "gui_windows.h"
#include "views/wnd_second_factor_layout.h"
#include "zorv_windows/authSecondFactorController.h"
#include "zorv_windows/tray_popup_placement.h"

namespace Zorv {
class WindowCalls;
}

namespace Zorv::UI {

class WindowSecondFactor final : public Zorv::WindowSecondFactor {
public:
    // The window stays hidden. The prompt's calls into the controller go to `owner`,
    // which outlives the window.
    explicit WindowSecondFactor(WindowCalls* owner);
    // The controller goes first (it detaches the window's callbacks and drops
    // its connections, without a call into the controller), then the theme binding,
    // then the window.
    ~WindowSecondFactor() override = default;

    // Closes an earlier prompt, hides the window and moves it to the physical
    // position (x, y); the window is placed at the tray and shown only when the
    // prompt opened, so a stale attempt never shows what an earlier prompt left.
    void open(AuthSecondFactorController::Type type, int x, int y, AttemptTicket ticket) override;
    void close() override;
    bool isOpen() override;
    void raise() override;

    // The window and the prompt's controller, for the tests of the popup.
    const std::shared_ptr<WndSecondFactorLayout>& view() const { return window_; }
    AuthSecondFactorController& controller() const { return *controller_; }

private:
    std::shared_ptr<WndSecondFactorLayout> window_;
    Zorv::scoped_connection theme_;
    std::unique_ptr<AuthSecondFactorController> controller_;
    // Keeps the window inside the work area where no tray extension places it.
    TrayPopupPlacement placement_{window_};
};

}  // namespace Zorv::UI
