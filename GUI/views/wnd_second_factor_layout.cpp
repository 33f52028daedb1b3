/*
 * Ties the second-factor popup to its markup in the Qt resources; each create() call makes a
 * separate popup.
 */
#include "wnd_second_factor_layout.h"

namespace Zorv::UI {

std::shared_ptr<WndSecondFactorLayout> WndSecondFactorLayout::create() {
    return std::shared_ptr<WndSecondFactorLayout>(new WndSecondFactorLayout);
}

WndSecondFactorLayout::WndSecondFactorLayout()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Views/WndSecondFactorLayout.qml"))) {}

}  // namespace Zorv::UI
