#include "linux_fallback_tray.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZorvLinuxSniPlugin)
Q_IMPORT_QML_PLUGIN(Zorv_SystemTrayPlugin)
Q_IMPORT_QML_PLUGIN(Zorv_StatesPlugin)

namespace ZorvLinuxSni {

namespace {

// The engine of the fallback tray alone, made on first use and ended with the application.
QQmlEngine& Engine() {
    static QPointer<QQmlEngine> engine;
    if (!engine) {
        engine = new QQmlEngine(QCoreApplication::instance());
        engine->addImportPath(QStringLiteral(":/qt/qml"));
    }
    return *engine;
}

}  // namespace

LinuxFallbackTray::LinuxFallbackTray()
    : ObjectComponentOf(Engine(), QUrl(QStringLiteral("qrc:/qt/qml/ZorvLinuxSni/LinuxFallbackTray.qml"))) {}

std::shared_ptr<LinuxFallbackTray> LinuxFallbackTray::create() {
    return std::shared_ptr<LinuxFallbackTray>(new LinuxFallbackTray());
}

}  // namespace ZorvLinuxSni
