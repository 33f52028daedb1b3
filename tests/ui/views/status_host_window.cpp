#include "status_host_window.h"

std::shared_ptr<StatusHostWindow> StatusHostWindow::create() {
    return std::shared_ptr<StatusHostWindow>(new StatusHostWindow);
}

StatusHostWindow::StatusHostWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/StatusHostWindow.qml"))) {}
