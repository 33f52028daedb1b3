#include "settings_select_host_window.h"

std::shared_ptr<SettingsSelectHostWindow> SettingsSelectHostWindow::create() {
    return std::shared_ptr<SettingsSelectHostWindow>(new SettingsSelectHostWindow);
}

SettingsSelectHostWindow::SettingsSelectHostWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/SettingsSelectHostWindow.qml"))) {}
