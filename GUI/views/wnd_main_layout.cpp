#include "wnd_main_layout.h"

namespace Zorv::UI {

std::shared_ptr<WndMainLayout> WndMainLayout::create() {
    return std::shared_ptr<WndMainLayout>(new WndMainLayout);
}

WndMainLayout::WndMainLayout()
    : WindowApp(QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Views/WndMainLayout.qml"))) {}

}  // namespace Zorv::UI
