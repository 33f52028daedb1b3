#include "chrome_test_window.h"

std::shared_ptr<ChromeTestWindow> ChromeTestWindow::create() {
    return std::shared_ptr<ChromeTestWindow>(new ChromeTestWindow);
}

ChromeTestWindow::ChromeTestWindow()
    : WindowApp(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/ChromeTestWindow.qml"))) {}
