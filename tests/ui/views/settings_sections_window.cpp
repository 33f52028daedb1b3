#include "settings_sections_window.h"

std::shared_ptr<SettingsSectionsWindow> SettingsSectionsWindow::create() {
    return std::shared_ptr<SettingsSectionsWindow>(new SettingsSectionsWindow);
}

SettingsSectionsWindow::SettingsSectionsWindow()
    : WindowApp(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/SettingsSectionsWindow.qml"))) {}
