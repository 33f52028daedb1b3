// The windows of the client on the UI toolkit, as the controller makes them.
// Event-loop thread only.
#pragma once

#include <memory>

#include "gui_windows.h"

namespace Zorv {
class WindowCalls;
}

namespace Zorv::UI {

class QtWindowFactory : public Zorv::WindowFactory {
public:
    // The windows' prompts call back into `owner`.
    explicit QtWindowFactory(WindowCalls& owner) : owner_(owner) {}

    std::unique_ptr<Zorv::WindowMain> createMainWindow() override;
    std::unique_ptr<Zorv::WindowSettings> createSettingsWindow() override;
    std::unique_ptr<Zorv::WindowSecondFactor> createSecondFactorWindow() override;
    std::unique_ptr<Zorv::WindowPush> createPushWindow() override;
    std::unique_ptr<Zorv::TrayMenu> createTrayMenu() override;

private:
    WindowCalls& owner_;
};

}  // namespace Zorv::UI
