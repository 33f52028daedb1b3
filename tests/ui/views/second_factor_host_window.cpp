#include "second_factor_host_window.h"

std::shared_ptr<SecondFactorHostWindow> SecondFactorHostWindow::create(Content content) {
    std::shared_ptr<SecondFactorHostWindow> window(new SecondFactorHostWindow);
    if (content == Content::RealView) {
        window->assign(&SecondFactorHostBridge::real_view_, true,
                       &SecondFactorHostBridge::real_view_changed);
    }
    return window;
}

SecondFactorHostWindow::SecondFactorHostWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/SecondFactorHostWindow.qml"))) {}
