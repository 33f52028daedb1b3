// The floor program of bench/client_cost.sh: a QGuiApplication with one hidden 440 x 484 QML window
// whose text changes once a second while it shows, and a StatusNotifierItem published through the
// client's tray element. `qml_floor visible` shows the window at start.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zorv_SystemTrayPlugin)

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    const bool visible = application.arguments().contains(QStringLiteral("visible"));
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("startVisible"), visible}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/ZorvFloor/qml_floor/Floor.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return application.exec();
}
