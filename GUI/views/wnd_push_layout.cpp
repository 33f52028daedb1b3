/*
 * Ties the push popup to its markup in the Qt resources; create() returns it hidden.
 */
#include "wnd_push_layout.h"

namespace Zorv::UI {

std::shared_ptr<WndPushLayout> WndPushLayout::create() {
    return std::shared_ptr<WndPushLayout>(new WndPushLayout);
}

WndPushLayout::WndPushLayout()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Views/WndPushLayout.qml"))) {}

}  // namespace Zorv::UI
