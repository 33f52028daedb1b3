/*
 * Ties the rating popup to its markup in the Qt resources and hands it out under shared ownership.
 */
#include "wnd_csat_layout.h"

namespace Zorv::UI {

std::shared_ptr<WndCSATLayout> WndCSATLayout::create() {
    // std::make_shared could not call the private constructor.
    return std::shared_ptr<WndCSATLayout>(new WndCSATLayout);
}

WndCSATLayout::WndCSATLayout()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Views/WndCSATLayout.qml"))) {}

}  // namespace Zorv::UI
