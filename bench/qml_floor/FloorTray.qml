// The floor's tray icon: "Open" and a click on the icon ask for the window, "Exit" ends the program.
import QtQuick
import Zorv.SystemTray

SniTrayIcon {
    signal openRequested

    icon: "qrc:/qt/qml/ZorvFloor/qml_floor/floor-icon.svg"
    tooltip: "qml_floor"
    title: "qml_floor"
    visible: true
    onActivated: openRequested()
    menu: SniMenu {
        SniMenuRow {
            text: "Open"
            onTriggered: openRequested()
        }
        SniMenuRow {
            text: "Exit"
            onTriggered: Qt.quit()
        }
    }
}
