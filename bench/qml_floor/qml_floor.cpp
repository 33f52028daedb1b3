// The floor program of bench/client_cost.sh: a QGuiApplication with a StatusNotifierItem published
// through the client's tray element and one hidden 440 x 484 QML window whose text changes once a
// second while it shows. The icon goes on the bus first, as the client's does. `qml_floor visible`
// shows the window at start.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zorv_SystemTrayPlugin)

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    const bool visible = application.arguments().contains(QStringLiteral("visible"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/ZorvFloor/qml_floor/FloorTray.qml")));
    engine.setInitialProperties({{QStringLiteral("startVisible"), visible}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/ZorvFloor/qml_floor/Floor.qml")));
    if (engine.rootObjects().size() != 2) {
        return 1;
    }
    QObject* tray = engine.rootObjects().at(0);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().at(1));
    QObject::connect(tray, SIGNAL(openRequested()), window, SLOT(show()));
    return application.exec();
}
