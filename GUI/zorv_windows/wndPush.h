// The push confirmation popup next to the tray: owns the window and the push prompt's controller
// over it, binds the window to the appearance, shows it at the tray, raises and hides it, and
// takes a close request of the window for the user's rejection of the prompt. Event-loop thread
// only.
#pragma once

#include <memory>
#include <string>

#include "common/zorv_signal.h"
#include "gui_windows.h"
#include "views/wnd_push_layout.h"
#include "zorv_windows/authPushController.h"
#include "zorv_windows/tray_popup_placement.h"

namespace Zorv {
class WindowCalls;
}

namespace Zorv::UI {

class WindowPush final : public Zorv::WindowPush {
public:
    // The window stays hidden. The prompt's calls into the controller go to `owner`,
    // which outlives the window.
    explicit WindowPush(WindowCalls* owner);
    // The controller goes first (an open prompt closes and the popup hides,
    // without a call into the controller), then the theme binding, then the window.
    ~WindowPush() override = default;

    void open(const std::string& text, int seconds) override;
    void close() override;
    void setPosition(int x, int y) override;
    bool isWindowOpen() override;
    void raise() override;
    void expirePush(bool canRetry) override;
    bool isPushPromptOpen() override;

    // The window, for the tests of the popup.
    const std::shared_ptr<WndPushLayout>& view() const { return window_; }

private:
    std::shared_ptr<WndPushLayout> window_;
    Zorv::scoped_connection theme_;
    std::unique_ptr<Zorv::AuthPushController> controller_;
    // Keeps the window inside the work area where no tray extension places it.
    TrayPopupPlacement placement_{window_};
};

}  // namespace Zorv::UI
