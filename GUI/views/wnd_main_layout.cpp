/*
 * Builds the main window and wraps the application's event loop in show() and hide(); a
 * QGuiApplication must already exist.
 */
#include "wnd_main_layout.h"

#include <QGuiApplication>

namespace Zorv::UI {

std::shared_ptr<WndMainLayout> WndMainLayout::create() {
    return std::shared_ptr<WndMainLayout>(new WndMainLayout);
}

WndMainLayout::WndMainLayout()
    : WindowApp(QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Views/WndMainLayout.qml"))) {}

void WndMainLayout::run() {
    show();
    QGuiApplication::exec();
    hide();
}

}  // namespace Zorv::UI
