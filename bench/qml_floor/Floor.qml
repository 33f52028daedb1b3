// The floor's one window and its tray icon. The window's text is the time of day, updated once a
// second while the window shows; "Open" and a click on the icon show it, closing hides it.
import QtQuick
import QtQuick.Window
import Zorv.SystemTray

Window {
    id: window

    property bool startVisible: false

    width: 440
    height: 484
    title: "qml_floor"
    visible: startVisible
    color: "#ffffff"

    Text {
        id: clock
        anchors.centerIn: parent
        font.pixelSize: 24
        text: Qt.formatTime(new Date(), "hh:mm:ss")
    }

    Timer {
        interval: 1000
        repeat: true
        running: window.visible
        onTriggered: clock.text = Qt.formatTime(new Date(), "hh:mm:ss")
    }

    SniTrayIcon {
        icon: "qrc:/qt/qml/ZorvFloor/qml_floor/floor-icon.svg"
        tooltip: "qml_floor"
        title: "qml_floor"
        visible: true
        onActivated: window.show()
        menu: SniMenu {
            SniMenuRow {
                text: "Open"
                onTriggered: window.show()
            }
            SniMenuRow {
                text: "Exit"
                onTriggered: Qt.quit()
            }
        }
    }
}
