/*
 * Builds the settings window on its QML resource; the private constructor leaves create() to hand
 * out shared ownership.
 */
#include "wnd_settings_layout.h"

namespace Zorv::UI {

std::shared_ptr<WndSettingsLayout> WndSettingsLayout::create() {
    return std::shared_ptr<WndSettingsLayout>(new WndSettingsLayout);
}

WndSettingsLayout::WndSettingsLayout()
    : WindowApp(QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Views/WndSettingsLayout.qml"))) {}

}  // namespace Zorv::UI
