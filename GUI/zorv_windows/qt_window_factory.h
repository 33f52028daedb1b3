// The window makers of the client on the toolkit, for GuiMain. A window whose
// controller this layer does not make yet comes back null, which GuiMain
// takes for "no window".
#pragma once

#include <memory>

#include "gui_windows.h"

class GuiMain;

namespace Zorv::UI {

class QtWindowFactory : public Zorv::WindowFactory {
public:
    explicit QtWindowFactory(GuiMain& owner) : owner_(owner) {}

    std::unique_ptr<WindowMain> createMainWindow() override { return nullptr; }
    std::unique_ptr<WindowSettings> createSettingsWindow() override { return nullptr; }
    std::unique_ptr<WindowSecondFactor> createSecondFactorWindow() override { return nullptr; }
    std::unique_ptr<WindowPush> createPushWindow() override { return nullptr; }
    std::unique_ptr<Zorv::TrayMenu> createTrayMenu() override;

private:
    GuiMain& owner_;
};

}  // namespace Zorv::UI
