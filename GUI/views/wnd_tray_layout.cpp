/*
 * Builds the tray popup on its QML resource, handed out by create() under shared ownership.
 */
#include "wnd_tray_layout.h"

namespace Zorv::UI {

std::shared_ptr<WndTrayLayout> WndTrayLayout::create() {
    return std::shared_ptr<WndTrayLayout>(new WndTrayLayout);
}

WndTrayLayout::WndTrayLayout()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Views/WndTrayLayout.qml"))) {}

}  // namespace Zorv::UI
