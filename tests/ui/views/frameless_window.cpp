#include "frameless_window.h"

std::shared_ptr<FramelessWindow> FramelessWindow::create() {
    return std::shared_ptr<FramelessWindow>(new FramelessWindow);
}

FramelessWindow::FramelessWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/FramelessWindow.qml"))) {}
