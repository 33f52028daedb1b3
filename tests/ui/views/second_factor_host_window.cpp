#include "second_factor_host_window.h"

std::shared_ptr<SecondFactorHostWindow> SecondFactorHostWindow::create() {
    return std::shared_ptr<SecondFactorHostWindow>(new SecondFactorHostWindow);
}

SecondFactorHostWindow::SecondFactorHostWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/SecondFactorHostWindow.qml"))) {}
