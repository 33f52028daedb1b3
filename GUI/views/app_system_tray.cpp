#include "app_system_tray.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include "ui_runtime.h"

Q_IMPORT_QML_PLUGIN(Zorv_SystemTrayPlugin)

namespace Zorv::UI {

namespace {

std::shared_ptr<SharedGlobals> MakeGlobals() {
    // The runtime registers the embedded fonts on first use.
    return std::make_shared<SharedGlobals>(Runtime::instance().globals());
}

}  // namespace

AppSystemTray::AppSystemTray(std::shared_ptr<SharedGlobals> globals)
    : ObjectComponentOf(Runtime::instance().engine(), QUrl(QStringLiteral("qrc:/qt/qml/Zorv/Views/AppSystemTray.qml"))),
      globals_(std::move(globals)) {}

std::shared_ptr<AppSystemTray> AppSystemTray::create() {
    return std::shared_ptr<AppSystemTray>(new AppSystemTray(MakeGlobals()));
}

}  // namespace Zorv::UI
