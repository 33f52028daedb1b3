// The floor's one window: its text is the time of day, updated once a second while the window
// shows; closing hides it.
import QtQuick
import QtQuick.Window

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
}
