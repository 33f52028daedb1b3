#include "select_host_window.h"

std::shared_ptr<SelectHostWindow> SelectHostWindow::create() {
    return std::shared_ptr<SelectHostWindow>(new SelectHostWindow);
}

SelectHostWindow::SelectHostWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/SelectHostWindow.qml"))) {}
