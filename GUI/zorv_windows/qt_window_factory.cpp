/*
 * Makes the client's windows as their toolkit classes and returns them as the interface types. The
 * caller owns what it gets, and nothing is kept here. The one owner_ is passed on in each call and
 * held by reference, so it must outlive the factory.
 */
#include "zorv_windows/qt_window_factory.h"

#include "zorv_windows/settings_view_on_toolkit.h"
#include "zorv_windows/wndMain.h"
#include "zorv_windows/wndPush.h"
#include "zorv_windows/wndSecondFactor.h"
#include "zorv_windows/wndTrayMenu.h"

namespace Zorv::UI {

std::unique_ptr<Zorv::WindowMain> QtWindowFactory::createMainWindow() {
    return std::make_unique<WindowMain>(&owner_);
}

std::unique_ptr<Zorv::WindowSettings> QtWindowFactory::createSettingsWindow() {
    // Built by a function, so the concrete class of the settings window is not named here.
    return MakeSettingsWindow(owner_);
}

std::unique_ptr<Zorv::WindowSecondFactor> QtWindowFactory::createSecondFactorWindow() {
    return std::make_unique<WindowSecondFactor>(&owner_);
}

std::unique_ptr<Zorv::WindowPush> QtWindowFactory::createPushWindow() {
    return std::make_unique<WindowPush>(&owner_);
}

std::unique_ptr<Zorv::TrayMenu> QtWindowFactory::createTrayMenu() {
    return std::make_unique<TrayMenu>(&owner_);
}

}  // namespace Zorv::UI
