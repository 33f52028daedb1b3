#include "zorv_windows/qt_window_factory.h"

#include "zorv_windows/wndTrayMenu.h"

namespace Zorv::UI {

std::unique_ptr<Zorv::TrayMenu> QtWindowFactory::createTrayMenu() {
    return std::make_unique<TrayMenu>(&owner_);
}

}  // namespace Zorv::UI
