import QtQuick
import ZorvTest

// A frameless window of the main window's size, for placement on a real X server.
Window {
    required property PlainBridge bridge

    flags: Qt.FramelessWindowHint
    width: 440
    height: 484
    color: "#3050a0"
}
